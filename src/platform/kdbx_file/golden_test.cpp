// Offline checks against the verified vectors of the KeePass format reference: key derivation, inner
// streams, encodings, and a golden KDBX 4.0 file that KeePassXC opens.
#include "platform/kdbx_file/kdbx_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/kdbx_file/detail/crypto.h"
#include "platform/kdbx_file/detail/header.h"
#include "platform/kdbx_file/detail/kdf.h"
#include "platform/kdbx_file/detail/xml.h"

namespace velkar::kdbx_file {
namespace {

using namespace detail;
using Bytes = std::vector<std::uint8_t>;

// Lowercase, high nibble first: the byte 0xA5 becomes "a5".
std::string hex(std::span<const std::uint8_t> b) {
  static constexpr char d[] = "0123456789abcdef";
  std::string s;
  for (auto c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// range(0x00, 0x1F) gives the 32 bytes 0..31; values outside 0..255 wrap through the cast.
Bytes range(int from, int to) {  // bytes from..to inclusive
  Bytes b;
  for (int i = from; i <= to; ++i) b.push_back(static_cast<std::uint8_t>(i));
  return b;
}

// A decoding failure fails the test, but whatever was decoded is still returned.
Bytes unbase64(std::string_view text) {
  secret::Bytes out;
  EXPECT_TRUE(decode_base64(text, out));
  return Bytes(out.begin(), out.end());
}

// The golden KDBX 4.0 file as Base64; it opens with the password "pw123", and its first 253 bytes
// are the header compared below.
const std::string kGoldenBase64 =
    "A9mimmf7S7UAAAQAAhAAAAAxwfLmv3FDUL5YBSFq/Fr/AwQAAAAAAAAABCAAAABAQUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVpb"
    "XF1eXwcQAAAAYGFiY2RlZmdoaWprbG1ubwuLAAAAAAFCBQAAACRVVUlEEAAAAO9jbd+MKURLkfeppAPjCgxCAQAAAFMgAAAAICEi"
    "IyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8EAQAAAFAEAAAABAAAAAUBAAAATQgAAAAAABAAAAAAAAUBAAAASQgAAAAyAAAA"
    "AAAAAAQBAAAAVgQAAAATAAAAAAAEAAAADQoNCoRI/dfEK0EX2m5iWnTLvEDr5xId02j/d+YGxqOnHTOn8hN5CxufcSbnbRhfHtI+"
    "1Lw5vWcsgQyIhlSX7Us2N5mOCTqaNDyYushEHsWhz/2z0t8+OH2sO29pznxIXcxpUOACAABcTqrWzlFMOOup8amhFdLJIbrh0wfv"
    "+DgJWmKs/zbcgfatnMaH7DNhvj8dzbZU6qGKLhMb05xSByBPH/RG25X3bbxmzQU33txOOKHRSclXfIPaqQnoyfBFr090P9yeWJs3"
    "1OfR+AyDGxJEDfDSg6AmyUxkPL1GqprGsD0XDlm9KvaQlecMA4qfcw6UhzgSVVOj1N6/Z0lCsOocuzV8OP0PLH4x9yFmEIrazQNi"
    "qo+IKGORn9YYX0avnedtNC3/gqxRBQTnbOmbELQTsXrEbGl5ehlvEMFTwnG2wwU1ZvU/DoHV3fqD2nOC9PvRN+bezubwsr0XweCN"
    "Efkxb3hI0/d9qAYfxcklN4UQl0E/flB5wk1Cvm6+ETSh8Ol31tyWvooJtdqpTAq4NU50IRYDyqRIkQyztRdbFfVmTaw7TljbJ3ow"
    "l3o3FQq4q6YXbn4vucrBR837GoYHab9OBgsNYg70rkIVSYFxCKJhnlFmmrr+9VTSWA3Fc9wMR9zdkSb+WimQeKcTMlL3Hiky36at"
    "DO6Ry200iSgoxkOCLbRfVpkMCu1kNJMtuzNzU6XXcYQupOOIHP4DfZbWRYLzxfNycPT+OtbPDc1D9DaBIYnvf/q/951EuxqdsmHZ"
    "lFgnq0hjsUSX8gX7blyfJv/aDp5ska8oHWDZxDVlTQdioDT1+wSsjEmbsSYVIjjZM7tM/250iLUTsPZZ968Nylj6WVTwYuWt6ruN"
    "E4navlDSSD8Th0mzf5Qu6XXfQV4HcTsstLEwlaKpc47WVrHJz9YUXyNWm8uH7xXrEBU+N8ekvfLel3xRgO2kwbK6G/mIzv9NQsOV"
    "vP4TQIHEimrKNa7o37TAENiyJxbat+bNvDW2Peruhs0a0PTOn4iJl+3TfXrpW48gGTEVno3Xy2eNIiC4pfbod1124fyDVShwtC7C"
    "UjUinpzYysOT3jLbt+2jkl9hbHWhVDQGoC3G61hMoDESS25ecPe/sKoq0skh4IRO1KLk7LCiyynOuVKU+/D1AnPILe2NYVoAAAAA";

// Decodes anew on each call, so every test gets its own copy to alter.
Bytes golden_file() {
  return unbase64(kGoldenBase64);
}

KdfSettings argon2d_reference() {
  KdfSettings k;  // the new-vault setting: Argon2d 0x13, 50 iterations, 1 MiB, 4 lanes
  return k;
}

// The chain runs composite_key on the password, then transform_key with three settings: AES-KDF
// with 10 rounds and seed 0x00..0x1F, the default Argon2d with seed 0x20..0x3F, and Argon2id with
// 2 iterations, 67108864 bytes (64 MiB) and 2 lanes.
TEST(KeyDerivation, MatchesTheReferenceChain) {
  const auto composite = composite_key(Key::from_password("pw123"));
  EXPECT_EQ(hex(composite), "51864456220150ac6f2db6720c82e282bb45c250e145be4ac9b2338e220bf850");

  KdfSettings aes;
  aes.kind = KdfKind::aes_kdf;
  aes.aes_rounds = 10;
  auto t = transform_key(aes, range(0x00, 0x1F), composite);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(hex(*t), "52167a4cc655b8b489b9b643b21808c02c50608cd6f0b27c6f5286fac7da3cb3");

  t = transform_key(argon2d_reference(), range(0x20, 0x3F), composite);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(hex(*t), "2c0f61d5ad51969f7bb6cff24350391e79d51176f4cd5567a651ee839cad0e05");

  KdfSettings id;
  id.kind = KdfKind::argon2id;
  id.iterations = 2;
  id.memory_bytes = 67108864;
  id.lanes = 2;
  t = transform_key(id, range(0x20, 0x3F), composite);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(hex(*t), "bd0b226c6635787561c1c2051121d2e83440b9515a5be805df33d5ec61974159");
}

// Each setting is pushed just past a limit, and the exact message is checked: version 0x12 shows
// as 18, 8 << 30 is 8589934592 bytes, over the 4 GiB cap, and 1 << 40 is 1099511627776 rounds.
TEST(KeyDerivation, RefusesSettingsNoKeePassProgramWrites) {
  const auto composite = composite_key(Key::from_password(""));
  const auto seed = range(0, 31);
  struct Case {
    KdfSettings kdf;
    std::string error;
  };
  KdfSettings version = argon2d_reference();
  version.version = 0x12;
  KdfSettings memory = argon2d_reference();
  memory.memory_bytes = std::uint64_t{8} << 30;
  KdfSettings rounds;
  rounds.kind = KdfKind::aes_kdf;
  rounds.aes_rounds = std::uint64_t{1} << 40;
  KdfSettings iterations = argon2d_reference();
  iterations.iterations = 0;
  const Case cases[] = {
      {version, "unsupported Argon2 version 18"},
      {memory, "the Argon2 memory of 8589934592 bytes is more than this reader allows (4 GiB)"},
      {rounds, "the AES-KDF round count 1099511627776 is too large"},
      {iterations, "unsupported Argon2 iteration count 0"},
  };
  for (const auto& c : cases) {
    auto t = transform_key(c.kdf, seed, composite);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), c.error);
  }
}

// Only the version differs between the two runs, so differing keys show that the version field
// reaches Argon2.
TEST(KeyDerivation, Argon2Version0x10DiffersFrom0x13) {
  const auto composite = composite_key(Key::from_password("pw123"));
  KdfSettings k = argon2d_reference();
  k.iterations = 2;
  auto v13 = transform_key(k, range(0x20, 0x3F), composite);
  k.version = 0x10;
  auto v10 = transform_key(k, range(0x20, 0x3F), composite);
  ASSERT_TRUE(v13 && v10);
  EXPECT_NE(hex(*v13), hex(*v10));
}

// XOR'ing zeros leaves the bare keystream: ChaCha20 is keyed from the 64 bytes 0x00..0x3F, Salsa20
// from the 32 bytes 0x00..0x1F.
TEST(InnerStreams, MatchTheReferenceKeystreams) {
  {
    detail::InnerStream chacha(kdbx_file::InnerStream::chacha20, range(0x00, 0x3F));
    Bytes zeros(32);
    chacha.apply(zeros.data(), zeros.size());
    EXPECT_EQ(hex(zeros), "8ce8bc610ac05ff2e3dd88b49a1404c2844f148037027476b83d58f5609adf65");
  }
  {
    // One stream serves both values in turn, as the writer does: "secret" takes the first 6
    // keystream bytes and the 10-byte second value the next 10, giving 16 Base64 characters with
    // "==" padding.
    detail::InnerStream chacha(kdbx_file::InnerStream::chacha20, range(0x00, 0x3F));
    std::string out;
    for (std::string_view value : {"secret", "p\xC3\xA4ssw\xC3\xB6rd"}) {
      Bytes b(value.begin(), value.end());
      chacha.apply(b.data(), b.size());
      out.clear();
      append_base64(out, b);
      EXPECT_EQ(out, value == "secret" ? "/43fE2+0" : "LzPJdaeRJvC4fm==");
    }
  }
  {
    detail::InnerStream salsa(kdbx_file::InnerStream::salsa20, range(0x00, 0x1F));
    Bytes zeros(32);
    salsa.apply(zeros.data(), zeros.size());
    EXPECT_EQ(hex(zeros), "f9beb52962838a2c3c8227ceed909273277197ffafe66de4599f4ad62da69c1d");
  }
}

// Each time is shifted to seconds since year 1 and written as 8 little-endian bytes, so every
// result is 12 Base64 characters ending in "=".
TEST(Encodings, TimesAndUuidsMatchTheReference) {
  const std::pair<std::time_t, std::string_view> times[] = {
      {0, "APeRdw4AAAA="}, {946684800, "gDr/rw4AAAA="}, {1893499200, "QHhu6A4AAAA="}};
  for (auto [unix_time, text] : times) {
    std::string out;
    append_kdbx4_time(out, unix_time);
    EXPECT_EQ(out, text);
  }
  Uuid u;
  // Sixteen bytes Base64-encode as five full groups plus one byte, hence the trailing "==".
  for (int i = 0; i < 16; ++i) u.bytes[i] = static_cast<std::uint8_t>(i);
  std::string out;
  append_uuid(out, u);
  EXPECT_EQ(out, "AAECAwQFBgcICQoLDA0ODw==");
}

// The escaping runs with attr = false, so a double quote stays as it is; "]]>" only needs its ">"
// escaped, NUL and BEL vanish, CR becomes &#13; while LF stays, and a lone 0xC3 lead byte is
// dropped with the space after it kept.
TEST(Encodings, EscapingDropsWhatXmlCannotCarry) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a<b>&c\"", "a&lt;b&gt;&amp;c\""},
      {"]]>", "]]&gt;"},
      {std::string_view("nul\0bell\x07!", 10), "nulbell!"},
      {"cr\r\nlf", "cr&#13;\nlf"},
      {"\xC3\xA4\xEF\xBF\xBF\xED\xA0\x80\xF0\x9F\x94\x91", "\xC3\xA4\xF0\x9F\x94\x91"},  // U+FFFF, surrogate
      {"bad \xC3 utf8", "bad  utf8"},
  };
  for (auto [in, want] : cases) {
    std::string out;
    append_escaped(out, in);
    EXPECT_EQ(out, want);
  }
}

// The three fixed byte ranges match those the golden file was made with, and no compression is
// chosen, so the built header must equal its first 253 bytes exactly.
TEST(GoldenFile, HeaderWriterProducesTheReferenceBytes) {
  Settings s;
  s.compression = Compression::none;
  const auto header = build_header(s, range(0x40, 0x5F), range(0x60, 0x6F), range(0x20, 0x3F));
  const Bytes file = golden_file();
  ASSERT_EQ(header.size(), 253u);
  EXPECT_EQ(hex(header), hex(std::span(file).first(253)));
}

// The settings read must equal the defaults, with no compression; both protected fields come back
// as SecretBytes holding the plain text, and the one attachment is marked protected.
TEST(GoldenFile, ReadsEntriesProtectedValuesAndAttachment) {
  auto db = read(golden_file(), Key::from_password("pw123"));
  ASSERT_TRUE(db) << db.error();
  const Settings& s = db->settings();
  EXPECT_EQ(s.version, (FormatVersion{Format::kdbx, 4, 0}));
  EXPECT_EQ(s.cipher, Cipher::aes256);
  EXPECT_EQ(s.compression, Compression::none);
  EXPECT_EQ(s.inner_stream, kdbx_file::InnerStream::chacha20);
  // Equal to KdfSettings{}, the same value argon2d_reference returns.
  EXPECT_EQ(s.kdf, KdfSettings{});
  EXPECT_EQ(db->root().name(), "Root");
  EXPECT_EQ(uuid_text(db->root().uuid()), "00010203-0405-0607-0809-0a0b0c0d0e0f");
  ASSERT_EQ(db->root().children().size(), 1u);
  const Entry& e = std::get<Entry>(db->root().children()[0]);
  EXPECT_EQ(uuid_text(e.uuid()), "10111213-1415-1617-1819-1a1b1c1d1e1f");
  ASSERT_NE(e.field("Title"), nullptr);
  EXPECT_EQ(std::get<std::string>(*e.field("Title")), "golden");
  EXPECT_EQ(std::get<secret::SecretBytes>(*e.field("Password")).view(), "secret");
  EXPECT_EQ(std::get<secret::SecretBytes>(*e.field("velkar.note")).view(), "p\xC3\xA4ssw\xC3\xB6rd");
  ASSERT_EQ(db->attachments().size(), 1u);
  EXPECT_TRUE(db->attachments()[0].protect);
  EXPECT_EQ(db->attachments()[0].data.view(), "hi\n");
}

// Each damaged input must fail with the message naming the check that caught it. A wrong or empty
// password fails the header HMAC, not the hash.
TEST(GoldenFile, DamageAndWrongPasswordFailWithTheCheckThatFailed) {
  const Bytes good = golden_file();
  struct Case {
    const char* name;
    Bytes file;
    const char* password;
    std::string error;
  };
  // Flipping byte 60 breaks the header's SHA-256, which is checked before any key is derived.
  Bytes seed_flip = good;
  seed_flip.at(60) ^= 0x01;
  // Flipping the top bit of byte 400 leaves the header intact, so the failure lands on block 0's
  // HMAC.
  Bytes block_flip = good;
  block_flip.at(400) ^= 0x80;
  // Dropping the last 36 bytes leaves a block stream without its end block, as the expected
  // message shows.
  Bytes no_end(good.begin(), good.end() - 36);
  // Byte 10 set to 5 makes the header report version 5.0; byte 4 set to 0x65 makes the signature
  // read as a KeePass 1.x file.
  Bytes version5 = good;
  version5.at(10) = 5;
  Bytes kdb = good;
  kdb.at(4) = 0x65;
  const Case cases[] = {
      {"wrong password", good, "pw124",
       "wrong password, or the header was changed (its HMAC does not match)"},
      {"empty password", good, "", "wrong password, or the header was changed (its HMAC does not match)"},
      {"master seed changed", seed_flip, "pw123", "the header is damaged (its SHA-256 hash does not match)"},
      {"block changed", block_flip, "pw123", "the file is damaged (block 0 does not match its HMAC)"},
      {"end block missing", no_end, "pw123", "the file is truncated (the block stream has no end block)"},
      {"version 5", version5, "pw123", "unsupported or damaged header: unsupported KDBX version 5.0"},
      {"KDB signature on KDBX bytes", kdb, "pw123", "unsupported KeePass 1.x file version 0x00001002"},
      {"empty", {}, "pw123", "not a KeePass database file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = read(c.file, Key::from_password(c.password));
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error(), c.error);
  }
}

// The checked region is the 253-byte header plus its 32-byte hash; each shorter prefix, and each
// flip of bit 0x10 inside it, must fail.
TEST(GoldenFile, EveryTruncatedOrFlippedHeaderFailsCleanly) {
  const Bytes good = golden_file();
  const auto key = Key::from_password("pw123");
  // Up to the end of the header hash no key derivation runs, so every cut and every flip is cheap.
  for (std::size_t n = 0; n < 253 + 32; ++n) {
    auto db = read(std::span(good).first(n), key);
    EXPECT_FALSE(db) << n;
  }
  for (std::size_t i = 0; i < 253 + 32; ++i) {
    Bytes bad = good;
    bad.at(i) ^= 0x10;
    auto db = read(bad, key);
    EXPECT_FALSE(db) << i;
  }
}

// Two writes of the same database must differ, then a reread of the first must match the original
// settings, entry UUID, protected note and attachment.
TEST(GoldenFile, SurvivesOurOwnSaveWithFreshRandomness) {
  const auto key = Key::from_password("pw123");
  auto db = read(golden_file(), key);
  ASSERT_TRUE(db) << db.error();
  auto first = write(*db, key);
  auto second = write(*db, key);
  ASSERT_TRUE(first && second);
  EXPECT_NE(hex(*first), hex(*second));
  // Master seed, IV and salt all change.
  EXPECT_NE(hex(std::span(*first).subspan(40, 32)), hex(std::span(*second).subspan(40, 32)));
  auto again = read(*first, key);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->settings(), db->settings());
  const Entry& e = std::get<Entry>(again->root().children()[0]);
  EXPECT_EQ(uuid_text(e.uuid()), "10111213-1415-1617-1819-1a1b1c1d1e1f");
  EXPECT_EQ(std::get<secret::SecretBytes>(*e.field("velkar.note")).view(), "p\xC3\xA4ssw\xC3\xB6rd");
  EXPECT_EQ(again->attachments()[0].data.view(), "hi\n");
}

}  // namespace
}  // namespace velkar::kdbx_file
