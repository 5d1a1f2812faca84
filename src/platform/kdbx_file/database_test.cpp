/*
 * Google Test checks of the model layer. It covers the UUID text forms and random version-4 UUIDs,
 * the defaults produced by new_database and new_entry, and the order and return values of field
 * insert, replace and remove. It also checks that group children form one ordered list of entries
 * and groups. One test installs a global release hook from the secret module and records into the
 * file-level `released` vector; it clears both before and after, so other tests are not affected.
 */
#include "platform/kdbx_file/database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "platform/kdbx_file/kdbx_file.h"

namespace velkar::kdbx_file {
namespace {

using secret::SecretBytes;

TEST(Uuid, TextFormsAreLowerCaseInStoredByteOrder) {
  Uuid u;
  // Bytes 0xA0 to 0xAF make each position visible in the text. The expected strings show the bytes
  // in stored order, with no byte swapping in any group.
  for (std::size_t i = 0; i < 16; ++i) u.bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  EXPECT_EQ(uuid_text(u), "a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf");
  EXPECT_EQ(uuid_hex(u), "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
  EXPECT_EQ(uuid_text(Uuid{}), "00000000-0000-0000-0000-000000000000");
  EXPECT_TRUE(Uuid{}.is_zero());
}

TEST(Uuid, RandomV4CarriesVersionAndVariantAndDiffers) {
  std::set<std::string> seen;
  // In the dashed text, index 14 is the first digit of the third group, which must be '4'. Index
  // 19 is the first digit of the fourth group, which must be one of 8, 9, a or b. A set size of 64
  // after 64 draws means no two UUIDs repeated.
  for (int i = 0; i < 64; ++i) {
    const Uuid u = Uuid::random_v4();
    const std::string text = uuid_text(u);
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string_view("89ab").find(text[19]), std::string_view::npos) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(NewDatabase, HasTheNewVaultSettingsAndAnEmptyRootGroup) {
  const Database db = new_database();
  const Settings& s = db.settings();
  EXPECT_EQ(s.version, (FormatVersion{Format::kdbx, 4, 0}));
  EXPECT_EQ(s.cipher, Cipher::aes256);
  EXPECT_EQ(s.compression, Compression::gzip);
  EXPECT_EQ(s.inner_stream, InnerStream::chacha20);
  EXPECT_EQ(s.kdf.kind, KdfKind::argon2d);
  EXPECT_EQ(s.kdf.version, 0x13u);
  EXPECT_EQ(s.kdf.iterations, 50u);
  EXPECT_EQ(s.kdf.memory_bytes, 1048576u);
  EXPECT_EQ(s.kdf.lanes, 4u);
  EXPECT_TRUE(s.kdf.kept.empty());
  EXPECT_TRUE(s.public_custom_data.empty());
  EXPECT_EQ(db.root().name(), "Root");
  EXPECT_FALSE(db.root().uuid().is_zero());
  EXPECT_TRUE(db.root().children().empty());
  EXPECT_TRUE(db.attachments().empty());
}

// Non-default values must survive new_database. The whole struct is compared through its defaulted
// operator==.
TEST(NewDatabase, KeepsTheGivenSettings) {
  Settings s;
  s.cipher = Cipher::chacha20;
  s.kdf.iterations = 2;
  EXPECT_EQ(new_database(s).settings(), s);
}

TEST(NewEntry, HasAFreshUuidAndNoFields) {
  const Entry a = new_entry();
  const Entry b = new_entry();
  EXPECT_NE(a.uuid(), b.uuid());
  EXPECT_EQ(uuid_text(a.uuid())[14], '4');
  EXPECT_TRUE(a.fields().empty());
  EXPECT_TRUE(a.history().empty());
}

TEST(EntryFields, InsertReplacesInPlaceAndGivesBackTheOldValue) {
  Entry e = new_entry();
  EXPECT_FALSE(e.insert_field("Title", std::string("one")).has_value());
  EXPECT_FALSE(e.insert_field("Password", SecretBytes(std::string_view("s3cret"))).has_value());
  // Keys are case-sensitive, so "title" is a third, separate field rather than a replacement.
  EXPECT_FALSE(e.insert_field("title", std::string("lower case is another key")).has_value());

  // A replacement may change the variant alternative, here from plain string to SecretBytes. The
  // old string comes back to the caller.
  auto old = e.insert_field("Title", SecretBytes(std::string_view("now protected")));
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(std::get<std::string>(*old), "one");

  // Replacing "Title" kept it at index 0 instead of moving it to the end.
  ASSERT_EQ(e.fields().size(), 3u);
  EXPECT_EQ(e.fields()[0].key, "Title");
  EXPECT_EQ(e.fields()[1].key, "Password");
  EXPECT_EQ(e.fields()[2].key, "title");
  ASSERT_NE(e.field("Title"), nullptr);
  EXPECT_EQ(std::get<SecretBytes>(*e.field("Title")).view(), "now protected");
  // Lookup does no case folding and no trimming of spaces.
  EXPECT_EQ(e.field("TITLE"), nullptr);
  EXPECT_EQ(e.field("Title "), nullptr);
}

TEST(EntryFields, RemoveGivesBackTheValueOnce) {
  Entry e = new_entry();
  e.insert_field("a", RawBytes{{0xFF, 0x00}});
  e.insert_field("b", std::string("x"));
  auto removed = e.remove_field("a");
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(std::get<RawBytes>(*removed), (RawBytes{{0xFF, 0x00}}));
  // After the first remove, the key is gone, so a second remove finds nothing.
  EXPECT_FALSE(e.remove_field("a").has_value());
  ASSERT_EQ(e.fields().size(), 1u);
  EXPECT_EQ(e.fields()[0].key, "b");
}

// Every released buffer is seen through the secret module's release hook after it was wiped.
std::vector<std::string> released;
// The hook copies the released bytes, so the test can inspect their contents after the buffer is
// gone.
void record_release(const void* data, std::size_t size) {
  released.emplace_back(static_cast<const char*>(data), size);
}

TEST(EntryFields, ReplacedAndRemovedProtectedValuesAreWipedWhenReleased) {
  released.clear();
  secret::set_release_hook(record_release);
  {
    Entry e = new_entry();
    e.insert_field("Password", SecretBytes(std::string_view("first-secret-value")));
    { auto old = e.insert_field("Password", SecretBytes(std::string_view("second-secret-value"))); }
    { auto old = e.remove_field("Password"); }
  }
  // The hook is cleared before checking, so allocations made by the assertions are not recorded.
  secret::set_release_hook(nullptr);
  int wiped = 0;
  for (const auto& block : released) {
    // Every recorded block must consist only of zero bytes.
    EXPECT_EQ(block.find_first_not_of('\0'), std::string::npos);
    // Both secrets are at least 18 bytes long ("first-secret-value" is 18, "second-secret-value"
    // is 19). Counting blocks of at least that size therefore finds both, while smaller released
    // blocks are still checked for zeros but not counted.
    if (block.size() >= 18) ++wiped;
  }
  EXPECT_GE(wiped, 2);
}

TEST(GroupChildren, AreOneOrderedListOfEntriesAndGroups) {
  Database db = new_database();
  auto& children = db.root().children();
  children.emplace_back(new_entry());
  // A default Group sits between two entries to show that both kinds share one vector.
  children.emplace_back(Group{});
  children.emplace_back(new_entry());
  const Uuid last = std::get<Entry>(children[2]).uuid();
  // Erasing the first entry shifts the group to index 0 and the last entry to index 1.
  children.erase(children.begin());
  ASSERT_EQ(children.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<Group>(children[0]));
  EXPECT_EQ(std::get<Entry>(children[1]).uuid(), last);
}

}  // namespace
}  // namespace velkar::kdbx_file
