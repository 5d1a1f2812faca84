// KeePass 1.x (KDB) files: those File::KeePass and kpcli write open with their tree, fields, protected
// password and attachment; wrong keys, damaged files and malformed records fail with their reason; a
// database read from KDB is never saved. Peer files are made at test time by make_kdb_fixtures.sh.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <botan/block_cipher.h>
#include <botan/cipher_mode.h>
#include <botan/hash.h>

#include "platform/kdbx_file/detail/access.h"
#include "platform/kdbx_file/kdbx_file.h"

namespace velkar::kdbx_file {
namespace {

namespace fs = std::filesystem;
using detail::Access;
using Bytes = std::vector<std::uint8_t>;

// Password of the fk1.kdb, fk1-twofish.kdb and kp1.kdb fixtures. The crafted files below use "k"
// instead.
constexpr const char* kPassword = "pw123";

// Reads the whole file in 64 KiB chunks. A file that cannot be opened yields an empty vector, so
// the test then fails on the read result instead of crashing here.
Bytes read_bytes(const fs::path& p) {
  Bytes out;
  if (FILE* f = std::fopen(p.c_str(), "rb")) {
    std::array<std::uint8_t, 65536> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0)
      out.insert(out.end(), buf.begin(), buf.begin() + n);
    std::fclose(f);
  }
  return out;
}

// Prefixes protected and raw values so the outline tells them apart from plain strings. Raw bytes
// are copied byte for byte, so a non-UTF-8 title shows as written.
std::string value_text(const FieldValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* p = std::get_if<secret::SecretBytes>(&v)) return "(protected) " + std::string(p->view());
  const auto& raw = std::get<RawBytes>(v).bytes;
  return "(raw) " + std::string(raw.begin(), raw.end());
}

// The database as an indented outline: groups, entries with their fields in stored order, attachment
// references and the pool.
struct Outline {
  const Database& db;
  std::string out;

  // Walks the tree depth first, adding two spaces of indent per level. Fields are listed in stored
  // order, followed by the first <Binary> reference found in the entry's kept-after XML.
  void group(const Group& g, const std::string& indent) {
    out += indent + "group " + g.name() + "\n";
    for (const Node& n : g.children()) {
      if (const auto* sub = std::get_if<Group>(&n)) {
        group(*sub, indent + "  ");
        continue;
      }
      const Entry& e = std::get<Entry>(n);
      out += indent + "  entry\n";
      for (const Field& f : e.fields()) out += indent + "    " + f.key + "=" + value_text(f.value) + "\n";
      // The kept XML is copied into a std::string so find and substr can work on it.
      const std::string& after = Access::kept_after(e).c_str();
      // The length runs from "<Binary>" through the end of "</Binary>", which is 9 characters. For
      // example, with "<Binary>" at 10 and "</Binary>" at 40, the substring is 40 + 9 - 10 = 39
      // characters.
      if (auto at = after.find("<Binary>"); at != std::string::npos)
        out += indent + "    " + after.substr(at, after.find("</Binary>") + 9 - at) + "\n";
    }
  }
  // Root first, then one "pool" line per attachment in pool order, so references like Ref="0" can
  // be matched to their data.
  std::string text() {
    group(db.root(), "");
    for (const auto& a : db.attachments()) out += "pool " + std::string(a.data.view()) + "\n";
    return out;
  }
};

std::string outline(const Database& db) {
  return Outline{db, {}}.text();
}

// What fk1.kdb holds (make_kdb_fixtures.sh), meta-stream entry left out.
const std::string kFk1Outline =
    "group Root\n"
    "  group General\n"
    "    entry\n"
    "      Title=e1\n"
    "      UserName=u1\n"
    "      Password=(protected) p1\n"
    "      URL=http://x\n"
    "      Notes=note1\nline2\n"
    "      <Binary><Key>a.txt</Key><Value Ref=\"0\"/></Binary>\n"
    "    group Sub\n"
    "      entry\n"
    "        Title=e2\n"
    "        UserName=u2\n"
    "        Password=(protected) p2\n"
    "        URL=\n"
    "        Notes=\n"
    "      group Deep\n"
    "        entry\n"
    "          Title=e3\n"
    "          UserName=\n"
    "          Password=(protected) deep-pass\n"
    "          URL=\n"
    "          Notes=\n"
    "  group Other\n"
    "    entry\n"
    "      Title=n\xC3\xA4me \xE2\x82\xAC\n"
    "      UserName=\xC3\xBCser\n"
    "      Password=(protected) p\xC3\xA4ss \xF0\x9F\x94\x91\n"
    "      URL=\n"
    "      Notes=\xD0\xBF\xD1\x80\xD0\xB8\n" +
    std::string("pool attach\n\0bytes\n", 19);

// Derives a fresh key from the password for every read, so each case is independent.
std::expected<Database, std::string> read_bytes_with(const Bytes& file, const std::string& password) {
  return read(file, Key::from_password(password));
}

// A wrong key shows as bad padding or, when the padding happens to look right, a wrong contents hash.
bool is_wrong_key_failure(const std::string& error) {
  // Compared as exact texts: any other wording, or any other failure, is not counted as a wrong
  // key.
  return error == "wrong password, or the file is damaged (decryption failed)" ||
         error == "wrong password, or the file is damaged (the contents hash does not match)";
}

class KdbPeerFiles : public ::testing::Test {
 protected:
  // Shared by the whole suite so the fixture script runs at most once per test binary.
  static inline bool made = false;
  static void SetUpTestSuite() {
    // A "done" marker in the fixture directory skips the script. Otherwise the script runs with
    // the directory in single quotes, and only exit status 0 counts as made.
    const fs::path dir = VELKAR_KDB_FIXTURE_DIR;
    made =
        fs::exists(dir / "done") ||
        std::system(
            (std::string(VELKAR_KDBX_TEST_DIR) + "/make_kdb_fixtures.sh '" + dir.string() + "'").c_str()) ==
            0;
  }
  // Each test stops at once when the fixtures are missing, rather than failing later on empty
  // files.
  void SetUp() override { ASSERT_TRUE(made) << "the peers could not make the KDB fixtures"; }
  static Bytes file(const std::string& name) { return read_bytes(fs::path(VELKAR_KDB_FIXTURE_DIR) / name); }
};

TEST_F(KdbPeerFiles, OpenWithTheirTreeFieldsAndAttachment) {
  struct Case {
    const char* file;
    const char* password;
    Cipher cipher;
    std::uint64_t rounds;
  };
  // The AES and Twofish variants differ in the round count the file declares (50000 or 1000), and
  // each case checks that count. The tree must still match kFk1Outline.
  const Case cases[] = {
      {"fk1.kdb", kPassword, Cipher::aes256, 50000},                        // File::KeePass
      {"fk1-utf8pw.kdb", "p\xC3\xA4ssw\xC3\xB6rd", Cipher::aes256, 50000},  // its UTF-8 password bytes
      {"fk1-twofish.kdb", kPassword, Cipher::twofish, 1000},                // rewrapped: Twofish
      {"fk1-empty.kdb", "", Cipher::aes256, 1000},                          // rewrapped: empty password
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto db = read_bytes_with(file(c.file), c.password);
    ASSERT_TRUE(db) << db.error();
    const Settings& s = db->settings();
    // A KDB file reports format version 3.2, with no compression and AES-KDF as its key transform.
    EXPECT_EQ(s.version, (FormatVersion{Format::kdb, 3, 2}));
    EXPECT_EQ(s.cipher, c.cipher);
    EXPECT_EQ(s.compression, Compression::none);
    EXPECT_EQ(s.kdf.kind, KdfKind::aes_kdf);
    EXPECT_EQ(s.kdf.aes_rounds, c.rounds);
    EXPECT_EQ(outline(*db), kFk1Outline);
  }
}

TEST_F(KdbPeerFiles, KeepUuidsIconsAndTimes) {
  auto db = read_bytes_with(file("fk1.kdb"), kPassword);
  ASSERT_TRUE(db) << db.error();
  // Per kFk1Outline, the root's children are General at index 0 and Other at index 1.
  const Group& general = std::get<Group>(db->root().children()[0]);
  const Group& other = std::get<Group>(db->root().children()[1]);
  EXPECT_NE(general.uuid(), other.uuid());
  // The group icon survives only as kept XML before the group's own fields.
  EXPECT_NE(Access::kept_before(general).find("<IconID>48</IconID>"), std::string::npos);

  const Entry& e1 = std::get<Entry>(general.children()[0]);
  // The fixture writes an ASCII UUID, so the 16 bytes read back as text.
  EXPECT_EQ(std::string(e1.uuid().bytes.begin(), e1.uuid().bytes.end()), "0123456789abcdef");
  // KDBX 4 times: Base64 of the little-endian seconds since year 1.
  EXPECT_EQ(std::string(Access::kept_before(e1).c_str()),
            "<IconID>3</IconID><ForegroundColor/><BackgroundColor/><OverrideURL/><Tags/><Times>"
            "<CreationTime>eoFy3Q4AAAA=</CreationTime>"
            "<LastModificationTime>uxFz3Q4AAAA=</LastModificationTime>"
            "<LastAccessTime>RLR13Q4AAAA=</LastAccessTime>"
            "<ExpiryTime>QHhu6A4AAAA=</ExpiryTime>"
            "<Expires>True</Expires><UsageCount>0</UsageCount></Times>");
  // File::KeePass's "never" (a date in 2999) is no expiry.
  const Entry& e2 = std::get<Entry>(std::get<Group>(general.children()[1]).children()[0]);
  // kept_before is copied into a std::string so find can run on it.
  const std::string e2_before = Access::kept_before(e2).c_str();
  EXPECT_EQ(e2_before.find("<ExpiryTime>"), std::string::npos);
  EXPECT_NE(e2_before.find("<Expires>False</Expires>"), std::string::npos);
}

TEST_F(KdbPeerFiles, KpcliDatabaseOpensWithItsGroups) {
  auto db = read_bytes_with(file("kp1.kdb"), kPassword);
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(outline(*db), "group Root\n  group eMail\n  group Internet\n  group grp1\n");
}

TEST_F(KdbPeerFiles, AreRefusedOnSave) {
  auto db = read_bytes_with(file("fk1.kdb"), kPassword);
  ASSERT_TRUE(db) << db.error();
  // Reading a KDB file succeeds, but writing the result back must fail with this exact reason.
  auto saved = write(*db, Key::from_password(kPassword));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(),
            "only KDBX 4 databases can be saved, and this one was read from a KeePass 1.x (KDB) file");
}

TEST_F(KdbPeerFiles, WrongPasswordFailsCleanly) {
  // Near misses of "pw123": one changed digit, empty, upper case, and a trailing space. Each must
  // fail as a wrong key, not as a damaged file.
  for (const std::string password : {"pw124", "", "PW123", "pw123 "}) {
    auto db = read_bytes_with(file("fk1.kdb"), password);
    ASSERT_FALSE(db) << password;
    EXPECT_TRUE(is_wrong_key_failure(db.error())) << db.error();
  }
  // The UTF-8 bytes are the password; the Windows-1252 bytes of the same text are another one.
  auto db = read_bytes_with(file("fk1-utf8pw.kdb"), "p\xE4ssw\xF6rd");
  ASSERT_FALSE(db);
  EXPECT_TRUE(is_wrong_key_failure(db.error())) << db.error();
}

TEST_F(KdbPeerFiles, DamagedFilesFailWithTheirReason) {
  const Bytes good = file("fk1.kdb");
  // The header is 124 bytes. The extra 64 ensure that every offset the cases below touch lies
  // inside the file.
  ASSERT_GT(good.size(), 124u + 64u);
  // Keeps the first n bytes of the good file.
  auto truncated = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + static_cast<long>(n)); };
  auto flipped = [&](std::size_t at, std::uint8_t mask) {
    Bytes b = good;
    b[at] ^= mask;
    return b;
  };
  // Overwrites one little-endian 32-bit header word: flags at 8, version at 12, group count at 48,
  // entry count at 52, rounds at 120.
  auto with_le32 = [&](std::size_t at, std::uint32_t v) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  };
  // A marker, not an error text: cases with it accept either wrong-key message.
  const std::string wrong_key = "(wrong key)";  // either text of is_wrong_key_failure
  struct Case {
    const char* name;
    Bytes file;
    std::string error;
  };
  // Cutting 16 bytes keeps whole blocks, so the last remaining block is taken as padding. A flip
  // at size - 17 is in CBC's second-to-last block, so it toggles bit 0x80 of the final plaintext
  // byte, the pad length; any value from 1 to 16 becomes at least 129 and is rejected. A flip at
  // 32 changes only the first plaintext byte, so the padding still checks out but the hash does
  // not.
  const Case cases[] = {
      {"empty", {}, "not a KeePass database file"},
      {"half a header", truncated(100), "the file is truncated (its KeePass 1.x header is incomplete)"},
      {"header only", truncated(124), "the file is truncated (it has no encrypted content)"},
      {"cut inside a block", truncated(good.size() - 5),
       "the file is truncated or damaged (its encrypted content is not a whole number of blocks)"},
      {"last block cut off", truncated(good.size() - 16), wrong_key},
      {"bit flip in the content", flipped(124 + 40, 0x01),
       "wrong password, or the file is damaged (the contents hash does not match)"},
      {"bit flip in the padding", flipped(good.size() - 17, 0x80),
       "wrong password, or the file is damaged (decryption failed)"},
      {"bit flip in the master seed", flipped(20, 0x04), wrong_key},
      {"bit flip in the IV's first block", flipped(32, 0x01),
       "wrong password, or the file is damaged (the contents hash does not match)"},
      {"ArcFour cipher", with_le32(8, 4),
       "unsupported KeePass 1.x cipher (flags 4): only AES and Twofish files are read"},
      {"version 2", with_le32(12, 0x00020000), "unsupported KeePass 1.x file version 0x00020000"},
      {"rounds beyond 2^31", with_le32(120, 0xFFFFFFFF), "the AES-KDF round count 4294967295 is too large"},
      {"huge group count", with_le32(48, 0xFFFFFFFF),
       "the file is damaged (it declares more groups and entries than its content holds)"},
      {"one entry too many", with_le32(52, 6),
       "the file is damaged (entry 6 runs past the end of the content)"},
  };
  // Each damaged file is read with the correct password, so every failure comes from the damage
  // itself.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = read_bytes_with(c.file, kPassword);
    ASSERT_FALSE(db);
    if (c.error == wrong_key)
      EXPECT_TRUE(is_wrong_key_failure(db.error())) << db.error();
    else
      EXPECT_EQ(db.error(), c.error);
  }
}

// ---------------------------------------------------------------- crafted records

// A KDB file around `records`, encrypted with AES under `password` (one transform round), the way the
// format's reference describes it; for record layouts no peer writes.
Bytes make_kdb(const Bytes& records, std::uint32_t groups, std::uint32_t entries, std::string_view password) {
  // Key chain: SHA-256 of the password, both 16-byte halves AES-encrypted once under
  // transform_seed, SHA-256 again, then SHA-256 of seed followed by that result. The rounds field
  // written below is 1 to match.
  auto sha = Botan::HashFunction::create_or_throw("SHA-256");
  const std::array<std::uint8_t, 16> seed{1, 2, 3}, iv{4, 5, 6};
  const std::array<std::uint8_t, 32> transform_seed{7, 8, 9};
  auto key = sha->process(reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
  auto aes = Botan::BlockCipher::create_or_throw("AES-256");
  aes->set_key(transform_seed.data(), transform_seed.size());
  // The 32-byte hash is encrypted in place as two AES blocks.
  aes->encrypt_n(key.data(), key.data(), 2);
  auto transformed = sha->process(key);
  // process above resets the hash, so update/final start fresh here.
  sha->update(seed.data(), seed.size());
  sha->update(transformed);
  const auto cipher_key = sha->final();

  Bytes out;
  auto le32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // Header words in order: two signature words, flags at offset 8, and version at offset 12.
  le32(0x9AA2D903);
  le32(0xB54BFB65);
  le32(2);
  le32(0x00030002);
  // Seed at 16, IV at 32, group count at 48, entry count at 52, records hash at 56, transform seed
  // at 88, rounds at 120; the body starts at 124.
  out.insert(out.end(), seed.begin(), seed.end());
  out.insert(out.end(), iv.begin(), iv.end());
  le32(groups);
  le32(entries);
  // Hash of the plaintext records, which the reader compares after decryption.
  const auto hash = sha->process(records);
  out.insert(out.end(), hash.begin(), hash.end());
  out.insert(out.end(), transform_seed.begin(), transform_seed.end());
  le32(1);
  auto cbc = Botan::Cipher_Mode::create_or_throw("AES-256/CBC/PKCS7", Botan::ENCRYPTION);
  cbc->set_key(cipher_key);
  cbc->start(iv.data(), iv.size());
  // finish adds PKCS7 padding and encrypts. Empty records still give one 16-byte block of padding.
  Botan::secure_vector<std::uint8_t> body(records.begin(), records.end());
  cbc->finish(body);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

struct Records {
  Bytes bytes;
  // One record field: a 2-byte little-endian type, a 4-byte little-endian size, then the data.
  Records& field(std::uint16_t type, std::string_view data) {
    bytes.push_back(static_cast<std::uint8_t>(type));
    bytes.push_back(static_cast<std::uint8_t>(type >> 8));
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(data.size() >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
  }
  // Text fields carry a terminating NUL, counted in the size.
  Records& text(std::uint16_t type, std::string_view s) { return field(type, std::string(s) + '\0'); }
  Records& u32(std::uint16_t type, std::uint32_t v) {
    std::string d(4, '\0');
    for (int i = 0; i < 4; ++i) d[i] = static_cast<char>(v >> (8 * i));
    return field(type, d);
  }
  // Type 8 with 2 bytes holds the group's level. In entries, the tests below use type 8 for Notes
  // text.
  Records& level(std::uint16_t v) {
    return field(8, std::string{static_cast<char>(v), static_cast<char>(v >> 8)});
  }
  // A complete group: id (type 1), name (type 2), level, and the 0xFFFF end field.
  Records& group(std::uint32_t id, std::string_view name, std::uint16_t lvl) {
    return u32(1, id).text(2, name).level(lvl).end();
  }
  Records& end() { return field(0xFFFF, ""); }
};

// Declares one group and two entries. The orphan entry names group 99, which does not exist, and
// ends up under Root. Field 0x77 is dropped, and the non-UTF-8 title is kept as raw bytes.
TEST(KdbRecords, OddButValidRecordsOpen) {
  Records r;
  r.group(7, "G", 0);
  // An entry of a group that does not exist, a title that is not UTF-8, an impossible date, a field
  // type no one knows, and a look-alike of a meta-stream entry with an icon (user data, kept).
  r.field(1, std::string(16, 'a')).u32(2, 99).text(4, "caf\xE9").text(7, "pw");
  // Type 9 is a 5-byte time field. These bytes give a date the reader drops rather than rejecting
  // the file.
  r.field(9, std::string("\x1F\xA0\x00\x00\x00", 5)).field(0x77, "?").end();
  // Entry fields here: 1 UUID, 2 group id, 3 icon, 4 title, 5 URL, 6 user name, 8 notes, 0x0D
  // attachment name, 0x0E attachment data.
  r.field(1, std::string(16, 'b')).u32(2, 7).u32(3, 1).text(4, "Meta-Info").text(5, "$").text(6, "SYSTEM");
  r.text(8, "KPX_GROUP_TREE_STATE").text(0x0D, "bin-stream").field(0x0E, "x").end();
  auto db = read_bytes_with(make_kdb(r.bytes, 1, 2, "k"), "k");
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(outline(*db),
            "group Root\n"
            "  entry\n"
            "    Title=(raw) caf\xE9\n"
            "    Password=(protected) pw\n"
            "  group G\n"
            "    entry\n"
            "      Title=Meta-Info\n"
            "      UserName=SYSTEM\n"
            "      URL=$\n"
            "      Notes=KPX_GROUP_TREE_STATE\n"
            "      <Binary><Key>bin-stream</Key><Value Ref=\"0\"/></Binary>\n"
            "pool x\n");
  // The orphan sorts before group G under Root, so it is child 0.
  const Entry& orphan = std::get<Entry>(db->root().children()[0]);
  // The impossible time leaves no CreationTime in the kept XML.
  EXPECT_EQ(std::string(Access::kept_before(orphan).c_str()).find("CreationTime"), std::string::npos);

  // No groups and no entries: an empty database.
  auto empty = read_bytes_with(make_kdb({}, 0, 0, "k"), "k");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(outline(*empty), "group Root\n");
}

TEST(KdbRecords, MalformedRecordsFailWithTheirReason) {
  struct Case {
    const char* name;
    Records records;
    std::uint32_t groups, entries;
    std::string error;
  };
  // Each case states which count it declares, so the reader parses only the records shown. A level
  // 2 after a level 0 has no level-1 parent, and a first group at level 1 has no level-0 parent.
  Case cases[] = {
      {"a level skipped", Records().group(1, "a", 0).group(2, "b", 2), 2, 0,
       "the file is damaged (the groups do not form a tree: group 2 has level 2 without a parent group)"},
      {"a first group below the top", Records().group(1, "a", 1), 1, 0,
       "the file is damaged (the groups do not form a tree: group 1 has level 1 without a parent group)"},
      {"nesting too deep", Records().group(1, "a", 300), 1, 0,
       "the file is damaged (the groups are nested too deeply)"},
      {"short UUID", Records().group(1, "a", 0).field(1, "abc").end(), 1, 1,
       "the file is damaged (entry 1's UUID is 3 bytes long, not 16)"},
      {"short group id", Records().field(1, "ab").end(), 1, 0,
       "the file is damaged (group 1's id is 2 bytes long, not 4)"},
      {"long level", Records().field(8, "abc").end(), 1, 0,
       "the file is damaged (group 1's level is 3 bytes long, not 2)"},
      {"short time", Records().group(1, "a", 0).field(9, "abcd").end(), 1, 1,
       "the file is damaged (entry 1 has a time field of 4 bytes, not 5)"},
      {"no end field", Records().u32(1, 1), 1, 0,
       "the file is damaged (group 1 runs past the end of the content)"},
  };
  // A field whose size runs past the content: the size bytes claim more than there is.
  Records past;
  // Type 2, size 0x7FFFFFFF little-endian (2147483647 bytes), but only 6 bytes follow.
  past.bytes = {0x02, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0, 0, 0, 0, 0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = read_bytes_with(make_kdb(c.records.bytes, c.groups, c.entries, "k"), "k");
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error(), c.error);
  }
  // Declares one group and no entries, so the over-long field is met inside group 1.
  auto db = read_bytes_with(make_kdb(past.bytes, 1, 0, "k"), "k");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error(), "the file is damaged (group 1 has a field that runs past the end)");
}

}  // namespace
}  // namespace velkar::kdbx_file
