// Interop with real KeePass programs: files they write are read by us with the content they see, and
// files we write open in them with nothing lost. The peers are keepassxc-cli, pykeepass and File::KeePass
// (installed by scripts/setup.sh); fixtures are made at test time by make_fixtures.sh.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <botan/hash.h>
#include <botan/hex.h>

#include "platform/kdbx_file/detail/access.h"
#include "platform/kdbx_file/kdbx_file.h"
#include "temp_dir.h"

namespace velkar::kdbx_file {
namespace {

namespace fs = std::filesystem;
using detail::Access;

// The password that every peer fixture is made with and that every file saved here uses.
constexpr const char* kPassword = "pw123";

// ---------------------------------------------------------------- helpers

using velkar::testing::TempDir;

struct Output {
  int status;
  std::string out;
};

// Runs a shell command, its standard error dropped; the output is its standard output.
Output run(const std::string& cmd) {
  // Status -1 marks a popen failure; otherwise it is pclose's wait status, which is 0 only for a
  // clean exit with 0.
  Output r{-1, {}};
  // Standard error is sent to /dev/null, so only standard output is captured.
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  r.status = pclose(p);
  return r;
}

// Single quotes keep spaces in temporary paths from splitting the shell argument.
std::string quoted(const fs::path& p) {
  return "'" + p.string() + "'";
}

// keepassxc-cli with the password on standard input.
Output kx(const std::string& password, const std::string& args) {
  return run("printf '%s\\n' '" + password + "' | keepassxc-cli " + args);
}

std::string read_text(const fs::path& p) {
  std::string out;
  // A missing or unreadable file gives an empty string, so the comparisons that use it fail
  // instead of the test stopping.
  if (FILE* f = std::fopen(p.c_str(), "rb")) {
    std::array<char, 65536> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) out.append(buf.data(), n);
    std::fclose(f);
  }
  return out;
}

std::vector<std::uint8_t> read_bytes(const fs::path& p) {
  const std::string text = read_text(p);
  return {text.begin(), text.end()};
}

void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// JSON string form as Python's json.dumps(..., ensure_ascii=False) writes it.
std::string json_quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Plain, protected and raw field values all become their byte text for the dump.
std::string field_text(const FieldValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* p = std::get_if<secret::SecretBytes>(&v)) return std::string(p->view());
  const auto& raw = std::get<RawBytes>(v).bytes;
  return std::string(raw.begin(), raw.end());
}

// The database in the form peer.py's dump writes.
struct Dumper {
  std::string out;

  // history marks an entry that is itself in a history list; such entries print no history of
  // their own.
  void entry(const Entry& e, const std::string& indent, bool history) {
    out += indent + "entry " + uuid_hex(e.uuid()) + "\n";
    std::vector<const Field*> fields;
    for (const auto& f : e.fields()) fields.push_back(&f);
    // Fields are sorted by key, so the dump does not depend on the order in which fields are
    // stored.
    std::sort(fields.begin(), fields.end(), [](const Field* a, const Field* b) { return a->key < b->key; });
    for (const Field* f : fields)
      out += indent + "  " + json_quoted(f->key) + "=" + json_quoted(field_text(f->value)) + "\n";
    // Attachment references live in the kept XML.
    pugi::xml_document doc;
    // Wraps the entry's kept XML fragment in one root element so that several sibling elements
    // parse as one document.
    const std::string kept = "<x>" + std::string(Access::kept_after(e)) + "</x>";
    doc.load_string(kept.c_str());
    // Each Binary element gives one line with its Key text and the Ref attribute of its Value, the
    // pool reference.
    for (pugi::xml_node b : doc.child("x").children("Binary"))
      out += indent + "  attachment " + json_quoted(b.child_value("Key")) + " " +
             b.child("Value").attribute("Ref").value() + "\n";
    if (history) return;
    // History entries are numbered from 0 and indented four more spaces than the owning entry's
    // fields.
    for (std::size_t i = 0; i < e.history().size(); ++i) {
      out += indent + "  history " + std::to_string(i) + "\n";
      entry(e.history()[i], indent + "    ", true);
    }
  }

  void group(const Group& g, const std::string& indent) {
    out += indent + "group " + json_quoted(g.name()) + " " + uuid_hex(g.uuid()) + "\n";
    // All entries of a group are printed before its subgroups, whatever their stored order.
    for (const Node& n : g.children())
      if (const auto* e = std::get_if<Entry>(&n)) entry(*e, indent + "  ", false);
    for (const Node& n : g.children())
      if (const auto* sub = std::get_if<Group>(&n)) group(*sub, indent + "  ");
  }
};

std::string dump(const Database& db) {
  Dumper d;
  d.group(db.root(), "");
  // Each pool attachment is listed by index with the lowercase hex of its SHA-256, so content is
  // compared without being dumped.
  auto sha = Botan::HashFunction::create_or_throw("SHA-256");
  for (std::size_t i = 0; i < db.attachments().size(); ++i) {
    const auto& data = db.attachments()[i].data;
    d.out += "pool " + std::to_string(i) + " " +
             Botan::hex_encode(sha->process(data.bytes().data(), data.size()), false) + "\n";
  }
  return d.out;
}

// KeePassXC's XML export, minus what it makes up on each load: the order of custom data items (a hash
// table) and the time in its _LAST_MODIFIED item.
std::string normalized_export(const std::string& xml) {
  std::vector<std::string> lines;
  std::istringstream in(xml);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Lines outside a CustomData block are copied unchanged.
    if (lines[i].find("<CustomData>") == std::string::npos) {
      out += lines[i] + "\n";
      continue;
    }
    // The closing tag is expected at the opening tag's indentation: the text before the first "<"
    // followed by </CustomData>.
    const std::string close = lines[i].substr(0, lines[i].find('<')) + "</CustomData>";
    std::vector<std::string> items;
    std::size_t j = i + 1;
    for (; j < lines.size() && lines[j] != close; ++j) {
      // Each <Item> line starts a new item text; lines before the first Item go into one leading
      // item.
      if (lines[j].find("<Item>") != std::string::npos) items.emplace_back();
      if (items.empty()) items.emplace_back();
      // The line after a _LAST_MODIFIED key line is its value, which is replaced by a fixed
      // placeholder.
      const bool stamp = lines[j - 1].find("<Key>_LAST_MODIFIED</Key>") != std::string::npos;
      items.back() += (stamp ? std::string("<Value>(time)</Value>") : lines[j]) + "\n";
    }
    // Sorting the item texts removes the dependence on the hash table's order.
    std::sort(items.begin(), items.end());
    out += lines[i] + "\n";
    for (const auto& item : items) out += item;
    // When no closing line was found, j is past the end and nothing more is appended; i = j then
    // lets the loop's ++i step past the block.
    if (j < lines.size()) out += lines[j] + "\n";
    i = j;
  }
  return out;
}

std::string peer_script() {
  return std::string(VELKAR_KDBX_TEST_DIR) + "/peer.py";
}

// Reads the whole file and opens it with a key made from the password alone.
std::expected<Database, std::string> read_file(const fs::path& p, const std::string& password = kPassword) {
  const auto bytes = read_bytes(p);
  return read(bytes, Key::from_password(password));
}

// Depth first, in child order, descending into each subgroup as it is met; the first entry whose
// Title matches is returned, nullptr when none does.
const Entry* find_entry(const Group& g, std::string_view title) {
  for (const Node& n : g.children()) {
    if (const auto* e = std::get_if<Entry>(&n)) {
      if (const auto* t = e->field("Title"); t && field_text(*t) == title) return e;
    } else if (const Entry* found = find_entry(std::get<Group>(n), title)) {
      return found;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------- peer files

// CTest makes the fixtures once (the kdbx_peer_fixtures test); a run of this program alone makes them
// when they are missing.
class PeerFiles : public ::testing::Test {
 protected:
  // Shared by all tests of the suite and set once in SetUpTestSuite.
  static inline bool made = false;
  TempDir out;  // what this test writes

  static void SetUpTestSuite() {
    const fs::path dir = VELKAR_KDBX_FIXTURE_DIR;
    // A done marker in the fixture directory skips the script; otherwise the script's exit status
    // decides.
    made = fs::exists(dir / "done") ||
           run(std::string(VELKAR_KDBX_TEST_DIR) + "/make_fixtures.sh " + quoted(dir)).status == 0;
  }
  // When the fixtures could not be made, each test fails here at once rather than later on a
  // missing file.
  void SetUp() override { ASSERT_TRUE(made) << "the peers could not make the fixtures"; }
  static fs::path at(const std::string& name) { return fs::path(VELKAR_KDBX_FIXTURE_DIR) / name; }
};

TEST_F(PeerFiles, ReadWithTheContentPykeepassSees) {
  struct Case {
    const char* file;
    FormatVersion version;
    KdfKind kdf;
  };
  const Case cases[] = {
      {"py4.kdbx", {Format::kdbx, 4, 0}, KdfKind::argon2d},      // pykeepass
      {"py4-kx.kdbx", {Format::kdbx, 4, 0}, KdfKind::argon2d},   // the same after keepassxc-cli add
      {"kx31.kdbx", {Format::kdbx, 3, 1}, KdfKind::aes_kdf},     // KeePassXC, history and attachment
      {"kx41-rm.kdbx", {Format::kdbx, 4, 1}, KdfKind::argon2d},  // KeePassXC after rm (recycle bin)
      {"fk30.kdbx", {Format::kdbx, 3, 0}, KdfKind::aes_kdf},     // File::KeePass
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto db = read_file(at(c.file));
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(db->settings().version, c.version);
    EXPECT_EQ(db->settings().kdf.kind, c.kdf);
    // The dump must equal, byte for byte, the .dump file that the peer script wrote for the same
    // fixture.
    EXPECT_EQ(dump(*db), read_text(at(std::string(c.file) + ".dump")));
  }
  // Spot checks that do not depend on the dump: protected values in the current entry and in history.
  auto db = read_file(at("kx31.kdbx"));
  ASSERT_TRUE(db);
  const Entry* e = find_entry(db->root(), "api-key");
  ASSERT_NE(e, nullptr);
  // Protected values are read back as SecretBytes; std::get throws if the field came back as plain
  // text.
  EXPECT_EQ(std::get<secret::SecretBytes>(*e->field("Password")).view(), "second-secret");
  ASSERT_EQ(e->history().size(), 2u);
  // Two history entries, the first of them holding the older password.
  EXPECT_EQ(std::get<secret::SecretBytes>(*e->history()[0].field("Password")).view(), "first-secret");
  ASSERT_EQ(db->attachments().size(), 2u);
  // The text attachment is at index 1 of the pool.
  EXPECT_EQ(db->attachments()[1].data.view(), "attachment\ncontent\n");
}

TEST_F(PeerFiles, ImportedKdbx4FilesKeepTheirVersionAndValues) {
  struct Case {
    const char* file;
    std::uint16_t minor;
    const char* title;
    const char* key;
    const char* value;
  };
  const Case cases[] = {{"kx40-import.kdbx", 0, "t40", "Password", "imported-40"},
                        {"kx41-import.kdbx", 1, "t41", "velkar.secret", "imported-41"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto db = read_file(at(c.file));
    ASSERT_TRUE(db) << db.error();
    // The minor version read from the file is kept, so the 4.0 and 4.1 imports stay distinct.
    EXPECT_EQ(db->settings().version, (FormatVersion{Format::kdbx, 4, c.minor}));
    const Entry* e = find_entry(db->root(), c.title);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::get<secret::SecretBytes>(*e->field(c.key)).view(), c.value);
  }
}

TEST_F(PeerFiles, KdbxThreeDatabasesAreRefusedOnSave) {
  const std::pair<const char*, const char*> cases[] = {
      {"kx31.kdbx", "only KDBX 4 databases can be saved, and this one was read from a KDBX 3.1 file"},
      {"fk30.kdbx", "only KDBX 4 databases can be saved, and this one was read from a KDBX 3.0 file"}};
  for (auto [file, error] : cases) {
    auto db = read_file(at(file));
    ASSERT_TRUE(db) << db.error();
    auto bytes = write(*db, Key::from_password(kPassword));
    ASSERT_FALSE(bytes);
    // The write is refused, and the error names the KDBX 3 version the database was read from.
    EXPECT_EQ(bytes.error(), error);
  }
}

TEST_F(PeerFiles, OurSaveOfAKdbx4FileLosesNothing) {
  const char* files[] = {"py4.kdbx", "py4-kx.kdbx", "kx41-rm.kdbx", "kx40-import.kdbx", "kx41-import.kdbx"};
  std::string ours_list;
  for (const char* file : files) {
    SCOPED_TRACE(file);
    auto db = read_file(at(file));
    ASSERT_TRUE(db) << db.error();
    auto bytes = write(*db, Key::from_password(kPassword));
    ASSERT_TRUE(bytes) << bytes.error();
    // Each saved copy gets an "ours-" prefix inside this test's temporary directory.
    const fs::path ours = out.path() / (std::string("ours-") + file);
    write_bytes(ours, *bytes);
    // Collected so that the peer script dumps every saved file in one run below.
    ours_list += " " + quoted(ours);

    auto again = read_file(ours);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->settings().version, db->settings().version);  // a 4.1 file stays 4.1
    // Our own reader sees the same content after the round trip as before it.
    EXPECT_EQ(dump(*again), dump(*db));

    // KeePassXC sees the same database: its XML export (groups, entries, history, times, custom data,
    // tags, auto-type, deleted objects, metadata) is the same before and after our save.
    const Output before = kx(kPassword, "export -q -f xml " + quoted(at(file)));
    const Output after = kx(kPassword, "export -q -f xml " + quoted(ours));
    ASSERT_EQ(before.status, 0);
    ASSERT_EQ(after.status, 0);
    EXPECT_EQ(normalized_export(after.out), normalized_export(before.out));
  }
  // pykeepass sees the same content, attachments included.
  ASSERT_EQ(run("/usr/bin/python3 " + peer_script() + " dump " + kPassword + ours_list).status, 0);
  for (const char* file : {"py4.kdbx", "py4-kx.kdbx", "kx41-rm.kdbx"})
    EXPECT_EQ(read_text(out.path() / (std::string("ours-") + file + ".dump")),
              read_text(at(std::string(file) + ".dump")))
        << file;
  const Output attachment =
      kx(kPassword, "attachment-export -q --stdout " + quoted(out.path() / "ours-kx41-rm.kdbx") +
                        " Work/Deep/deep-entry blob.bin");
  // The length 18 is given explicitly so that the embedded zero byte stays in the expected string.
  EXPECT_EQ(attachment.out, std::string("attached bytes\0\1\2\n", 18));
}

// ---------------------------------------------------------------- our files in the peers

Entry sample_entry(std::string_view title, std::string_view password) {
  // Covers a plain title, a protected password, notes with a newline and XML special characters,
  // and two custom fields, one of them protected.
  Entry e = new_entry();
  e.insert_field("Title", std::string(title));
  e.insert_field("Password", secret::SecretBytes(password));
  e.insert_field("Notes", std::string("two\nlines & <markup>"));
  e.insert_field("velkar.type", std::string("api_key"));
  e.insert_field("velkar.attachment", secret::SecretBytes(std::string_view("aGVsbG8=")));
  return e;
}

class OurFiles : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(OurFiles, ANewDatabaseOpensInBothPeersWithTheNewVaultSettings) {
  // An empty password must round-trip through both peers as well.
  for (const std::string password : {"pw123", ""}) {
    SCOPED_TRACE("password '" + password + "'");
    Database db = new_database();
    // The password ends in a four-byte UTF-8 character, to check non-ASCII protected values in
    // both peers.
    db.root().children().emplace_back(sample_entry("first", "s3cret \xF0\x9F\x94\x91"));
    auto out = write(db, Key::from_password(password));
    ASSERT_TRUE(out) << out.error();
    const fs::path file = dir.path() / "new.kdbx";
    write_bytes(file, *out);

    // The header bytes carry the settings: KDBX 4.0, AES-256, GZip; the KDF dictionary Argon2d.
    ASSERT_GT(out->size(), 40u);
    EXPECT_EQ(Botan::hex_encode(out->data(), 12, false), "03d9a29a67fb4bb500000400");
    EXPECT_EQ(Botan::hex_encode(out->data() + 12, 21, false), "021000000031c1f2e6bf714350be5805216afc5aff");
    EXPECT_EQ(Botan::hex_encode(out->data() + 33, 9, false), "030400000001000000");

    const Output info = kx(password, "db-info -q " + quoted(file));
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("KDF: Argon2d (50 rounds, 1024 KB)"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Cipher: AES 256-bit"), std::string::npos) << info.out;
    const Output show = kx(password, "show -q -s --all " + quoted(file) + " first");
    EXPECT_EQ(show.status, 0);
    EXPECT_NE(show.out.find("Password: s3cret \xF0\x9F\x94\x91\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("velkar.type: api_key\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("Notes: two\nlines & <markup>\n"), std::string::npos) << show.out;

    ASSERT_EQ(run("/usr/bin/python3 " + peer_script() + " dump '" + password + "' " + quoted(file)).status,
              0);
    // The peer's dump of our file equals our own dump of the database that was written.
    EXPECT_EQ(read_text(file.string() + ".dump"), dump(db));

    auto again = read(*out, Key::from_password(password));
    ASSERT_TRUE(again) << again.error();
    // Reading the file back gives default Settings, so the defaults survive a write.
    EXPECT_EQ(again->settings(), Settings{});
    EXPECT_EQ(again->root().name(), "Root");
  }
}

TEST_F(OurFiles, OtherCiphersStreamsAndKdfsOpenInKeePassXC) {
  struct Case {
    const char* name;
    Settings settings;
    std::string peer_args;  // one keepassxc-cli call per case
    std::string expected;   // a line of its output
  };
  // Every case starts from default settings with the KDF iterations lowered to 2, then applies its
  // own change.
  auto with = [](auto change) {
    Settings s;
    s.kdf.iterations = 2;
    change(s);
    return s;
  };
  // Replaces the whole KDF settings, so the 2 iterations set by `with` become 1000.
  auto aes_kdf = [](Settings& s) { s.kdf = KdfSettings{KdfKind::aes_kdf, 1000, 0, 0, 0, 0, {}}; };
  const std::string info = "db-info -q ";
  const Case cases[] = {
      {"twofish", with([](Settings& s) { s.cipher = Cipher::twofish; }), info, "Cipher: Twofish 256-bit\n"},
      {"chacha20", with([](Settings& s) { s.cipher = Cipher::chacha20; }), info,
       "Cipher: ChaCha20 256-bit\n"},
      {"argon2id v0x10", with([](Settings& s) {
         s.kdf.kind = KdfKind::argon2id;
         s.kdf.version = 0x10;
       }),
       info, "KDF: Argon2id (2 rounds, 1024 KB)\n"},
      {"aes-kdf", with(aes_kdf), info, "KDF: AES (1000 rounds)\n"},
      {"salsa20 inner stream, no gzip", with([](Settings& s) {
         s.inner_stream = InnerStream::salsa20;
         s.compression = Compression::none;
       }),
       "show -q -s -a Password -a velkar.attachment ", "value-salsa20\naGVsbG8=\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Database db = new_database(c.settings);
    // The salsa20 case is the only name starting with 's'; only its password is checked in the
    // show output.
    db.root().children().emplace_back(sample_entry("e", c.name[0] == 's' ? "value-salsa20" : "v"));
    auto out = write(db, Key::from_password(kPassword));
    ASSERT_TRUE(out) << out.error();
    const fs::path file = dir.path() / "x.kdbx";
    write_bytes(file, *out);
    // Cases whose arguments start with show compare the exact output for entry e; db-info cases
    // only look for one line.
    const bool show = c.peer_args.starts_with("show");
    const Output peer = kx(kPassword, c.peer_args + quoted(file) + (show ? " e" : ""));
    EXPECT_EQ(peer.status, 0);
    if (show)
      EXPECT_EQ(peer.out, c.expected);
    else
      EXPECT_NE(peer.out.find(c.expected), std::string::npos) << peer.out;
    auto again = read(*out, Key::from_password(kPassword));
    ASSERT_TRUE(again) << again.error();
    // The settings read back must equal the ones written, for every cipher, KDF, inner stream and
    // compression tried.
    EXPECT_EQ(again->settings(), c.settings);
  }
}

}  // namespace
}  // namespace velkar::kdbx_file
