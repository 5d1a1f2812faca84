/*
 * Tests the field table and the entry writers against compact snapshots of an entry's fields.
 * `fields_of` flattens an entry into one string in stored order, marking plain, protected and raw
 * values differently. `input_from` parses request JSON into an `EntryInput` through the real input
 * reader, so each case runs through parsing as well as writing. The cases cover the key scheme,
 * the field order of a new entry, record ids and slugs, refusal of malformed attachment text, the
 * update behaviour of each rule, the wiping of released secrets, and the UUID lookup.
 */
#include "kdbx/entry_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/json/reader.h"
#include "platform/kdbx_file/detail/access.h"  // tests only: entries sharing a UUID, as files can hold
#include "platform/kdbx_file/uuid.h"

namespace velkar::kdbx {
namespace {

using kdbx_file::Entry;
using kdbx_file::FieldValue;

// The entry's fields in stored order: "key=text" for plain text, "key*=text" for protected bytes,
// "key#=N bytes" for raw bytes.
std::string fields_of(const Entry& entry) {
  std::string out;
  for (const auto& field : entry.fields()) {
    // Fields are joined with '|', so an entry with no fields gives the empty string.
    if (!out.empty()) out += '|';
    out += field.key;
    // Any value that is neither a plain string nor `SecretBytes` is taken to be `RawBytes` and
    // shown by its length alone, e.g. "k#=3 bytes".
    if (const auto* plain = std::get_if<std::string>(&field.value))
      out += "=" + *plain;
    else if (const auto* secret = std::get_if<secret::SecretBytes>(&field.value))
      out += "*=" + std::string(secret->view());
    else
      out += "#=" + std::to_string(std::get<kdbx_file::RawBytes>(field.value).bytes.size()) + " bytes";
  }
  return out;
}

EntryInput input_from(std::string_view json_text) {
  auto value = json::read_request_body(json_text);
  // EXPECT rather than ASSERT, because this helper returns a value; a failure is reported and the
  // test goes on.
  EXPECT_TRUE(value);
  auto input = entry_input_from_value(*value);
  // The reader's error text is streamed into the failure message.
  EXPECT_TRUE(input) << input.error();
  return std::move(*input);
}

constexpr std::string_view kAllEmptyFields =
    "Title=n|velkar.type=t|velkar.provider=|velkar.projects=[]|velkar.service=|velkar.status=active|"
    "velkar.locations=[]|velkar.rotation=[]";

TEST(FieldTable, FollowsTheKeySchemeInWritingOrder) {
  // The expected member names in writing order, with the id row last.
  const std::vector<std::string_view> members = {
      "name",      "type",      "provider",  "projects",       "service",          "status",
      "createdAt", "expiresAt", "locations", "fingerprint",    "kdbxRef",          "rotation",
      "backedUp",  "notes",     "value",     "attachmentName", "attachmentBase64", "id"};
  const auto table = entry_fields();
  ASSERT_EQ(table.size(), members.size());
  std::set<std::string_view> keys;
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].key);
    EXPECT_EQ(table[i].member, members[i]);
    keys.insert(table[i].key);
    const std::string scheme = "velkar." + std::string(table[i].member);
    // Four rows depart from the "velkar." plus member scheme: the three standard fields and the
    // attachment text.
    if (table[i].member == "name")
      EXPECT_EQ(table[i].key, "Title");
    else if (table[i].member == "notes")
      EXPECT_EQ(table[i].key, "Notes");
    else if (table[i].member == "value")
      EXPECT_EQ(table[i].key, "Password");
    else if (table[i].member == "attachmentBase64")
      EXPECT_EQ(table[i].key, "velkar.attachment");
    else
      EXPECT_EQ(table[i].key, scheme);
    // Exactly the value and the attachment text are protected.
    EXPECT_EQ(table[i].is_protected, table[i].member == "value" || table[i].member == "attachmentBase64");
  }
  // A duplicate key would shrink the set, so equal sizes show that the keys are distinct.
  EXPECT_EQ(keys.size(), table.size());
}

TEST(BuildNewEntry, WritesTheFieldsInTableOrderAndTheIdLast) {
  // Every member is given, so every row writes; the projects include an escaped quote to check the
  // JSON writing.
  auto built = build_new_entry(input_from(
      R"j({"name":"My API Key (prod)","type":"api_key","provider":"acme","projects":["a","b\"c"],"service":"s",)j"
      R"("status":"active","createdAt":"2026-01-01","expiresAt":"2027-01-01","locations":[{"where":"w"},)"
      R"(["x","y"]],"fingerprint":"fp","kdbxRef":"/ref","rotation":[["d","r"]],"backedUp":true,"notes":"n\nl",)"
      R"("value":"v4lue","attachmentName":"key.p12","attachmentBase64":"aGk="})"));
  ASSERT_TRUE(built) << built.error();
  const std::string prefix = kdbx_file::uuid_hex(built->uuid()).substr(0, 8);
  // The location given as a pair comes back as an object with where and note, and the rotation
  // pair as date and reason. The id traces as "My API Key (prod)" slugged to "my-api-key--prod-",
  // its trailing hyphen trimmed, then "-" and the UUID prefix.
  EXPECT_EQ(
      fields_of(*built),
      "Title=My API Key (prod)|velkar.type=api_key|velkar.provider=acme|velkar.projects=[\"a\",\"b\\\"c\"]|"
      "velkar.service=s|velkar.status=active|velkar.createdAt=2026-01-01|velkar.expiresAt=2027-01-01|"
      "velkar.locations=[{\"where\":\"w\"},{\"where\":\"x\",\"note\":\"y\"}]|velkar.fingerprint=fp|"
      "velkar.kdbxRef=/ref|velkar.rotation=[{\"date\":\"d\",\"reason\":\"r\"}]|velkar.backedUp=true|"
      "Notes=n\nl|Password*=v4lue|velkar.attachmentName=key.p12|velkar.attachment*=aGk=|"
      "velkar.id=my-api-key--prod-" +
          prefix);
  // Index 14 of the hyphenated text is the version digit.
  EXPECT_EQ(kdbx_file::uuid_text(built->uuid())[14], '4');  // a random version-4 UUID
}

TEST(BuildNewEntry, RecordIds) {
  struct Case {
    std::string_view input;
    std::string_view id_before_suffix;  // the id up to the UUID digits; "=" marks an id taken unchanged
  };
  // Each non-ASCII letter becomes one hyphen. A name of only spaces and non-ASCII characters trims
  // to nothing, so the id is "-" plus the digits. An empty or null id falls back to the slug, and
  // a given id keeps its spaces.
  const Case cases[] = {
      {R"j({"name":"My API Key (prod)","type":"t"})j", "my-api-key--prod-"},
      {R"({"name":"Oʻzbek bot","type":"t"})", "o-zbek-bot-"},
      {R"({"name":"","type":"t"})", "-"},
      {R"({"name":"ҚҒ — №","type":"t"})", "-"},
      {R"({"name":"--a__b--","type":"t"})", "a--b-"},
      {R"({"name":"ABC😀xyz09","type":"t"})", "abc-xyz09-"},
      {R"({"name":"n","type":"t","id":""})", "n-"},
      {R"({"name":"n","type":"t","id":null})", "n-"},
      {R"({"name":"n","type":"t","id":" Given ID "})", "= Given ID "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto built = build_new_entry(input_from(c.input));
    ASSERT_TRUE(built) << built.error();
    // The id is stored as plain text, not protected.
    const auto* id = std::get_if<std::string>(built->field("velkar.id"));
    ASSERT_NE(id, nullptr);
    if (c.id_before_suffix.starts_with('='))
      EXPECT_EQ(*id, c.id_before_suffix.substr(1));
    else
      EXPECT_EQ(*id, std::string(c.id_before_suffix) + kdbx_file::uuid_hex(built->uuid()).substr(0, 8));
    // Whatever the input, the id is the last field written.
    EXPECT_EQ(built->fields().back().key, "velkar.id");
  }
}

TEST(SlugifyName, MapsEachUnicodeCharacterOnce) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"AZaz09", "azaz09"},
      {" -_.", "----"},
      {"Oʻzbek", "o-zbek"},            // U+02BB, two bytes
      {"—", "-"},                      // three bytes
      {"😀", "-"},                      // four bytes
      {"a\x80z", "a-z"},               // a stray continuation byte is one character
      {"\xE2\x80", "--"},              // a cut-off sequence: each byte on its own
      {"\xF0\x9F\x98\x80\x80", "--"},  // a whole sequence, then a stray byte
  };
  for (const auto& [name, slug] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(slugify_name(name), slug);
  }
}

TEST(BuildNewEntry, RefusesAMalformedAttachmentAndMakesNothing) {
  // Each text reaches the base64 codec, and the codec's own message follows the fixed prefix:
  // missing padding, a newline, two symbols outside the alphabet, a bad last symbol, a bad length
  // and padding in the middle are all refused.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"aGk", "attachment base64 xato: Invalid padding"},
      {"aG\nk=", "attachment base64 xato: Invalid symbol 10, offset 2."},
      {"a-k=", "attachment base64 xato: Invalid symbol 45, offset 1."},
      {"a_k=", "attachment base64 xato: Invalid symbol 95, offset 1."},
      {"aGl=", "attachment base64 xato: Invalid last symbol 108, offset 2."},
      {"aGkaa", "attachment base64 xato: Invalid input length: 5"},
      {"aGk=aGk=", "attachment base64 xato: Invalid symbol 61, offset 3."},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    // The name makes the attachment apply so that the check runs; the text is set after parsing
    // and so never passes through the JSON reader.
    EntryInput input = input_from(R"({"name":"n","type":"t","attachmentName":"f"})");
    input.attachmentBase64.emplace(text);
    auto built = build_new_entry(input);
    // Refusal yields an error and no entry.
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), error);
  }
}

TEST(ApplyInputToEntry, UpdateRulesPerField) {
  struct Case {
    std::string_view name;
    std::string_view update;
    std::string_view fields_after;
  };
  // The entry before every update: every field set, plus a field of another program.
  const std::string_view full =
      R"({"name":"n","type":"t","createdAt":"c","expiresAt":"e","fingerprint":"f","kdbxRef":"k","backedUp":true,)"
      R"("notes":"no","value":"v","attachmentName":"a.bin","attachmentBase64":"aGk="})";
  // The snapshot after writing `full`: the foreign UserName field stays first, and omitted members
  // show their defaults (empty provider and service, status "active", empty lists).
  const std::string_view full_fields =
      "UserName=u|Title=n|velkar.type=t|velkar.provider=|velkar.projects=[]|velkar.service=|velkar.status="
      "active|"
      "velkar.createdAt=c|velkar.expiresAt=e|velkar.locations=[]|velkar.fingerprint=f|velkar.kdbxRef=k|"
      "velkar.rotation=[]|velkar.backedUp=true|Notes=no|Password*=v|velkar.attachmentName=a.bin|"
      "velkar.attachment*=aGk=|velkar.id=keep";
  // The third case also shows that `backedUp` false is stored rather than removed, and that an
  // input id of "other" leaves velkar.id alone.
  const Case cases[] = {
      {"same input: nothing changes", full, full_fields},
      {"absent optionals are removed, the value and the attachment stay", R"({"name":"n","type":"t"})",
       "UserName=u|Title=n|velkar.type=t|velkar.provider=|velkar.projects=[]|velkar.service=|velkar.status="
       "active|"
       "velkar.locations=[]|velkar.rotation=[]|Password*=v|velkar.attachmentName=a.bin|velkar.attachment*="
       "aGk=|"
       "velkar.id=keep"},
      {"empty optionals are removed, the empty value removes the password",
       R"({"name":"n","type":"t","createdAt":"","expiresAt":"","fingerprint":"","kdbxRef":"","notes":"",)"
       R"("value":"","backedUp":false,"id":"other"})",
       "UserName=u|Title=n|velkar.type=t|velkar.provider=|velkar.projects=[]|velkar.service=|velkar.status="
       "active|"
       "velkar.locations=[]|velkar.rotation=[]|velkar.backedUp=false|velkar.attachmentName=a.bin|"
       "velkar.attachment*=aGk=|velkar.id=keep"},
      {"an attachment name without its text changes neither",
       R"({"name":"n","type":"t","attachmentName":"new.bin"})",
       "UserName=u|Title=n|velkar.type=t|velkar.provider=|velkar.projects=[]|velkar.service=|velkar.status="
       "active|"
       "velkar.locations=[]|velkar.rotation=[]|Password*=v|velkar.attachmentName=a.bin|velkar.attachment*="
       "aGk=|"
       "velkar.id=keep"},
      {"an empty attachment text changes neither",
       R"({"name":"n","type":"t","attachmentName":"new.bin","attachmentBase64":""})",
       "UserName=u|Title=n|velkar.type=t|velkar.provider=|velkar.projects=[]|velkar.service=|velkar.status="
       "active|"
       "velkar.locations=[]|velkar.rotation=[]|Password*=v|velkar.attachmentName=a.bin|velkar.attachment*="
       "aGk=|"
       "velkar.id=keep"},
      {"a text without a name changes neither", R"({"name":"n","type":"t","attachmentBase64":"Zm9v"})",
       "UserName=u|Title=n|velkar.type=t|velkar.provider=|velkar.projects=[]|velkar.service=|velkar.status="
       "active|"
       "velkar.locations=[]|velkar.rotation=[]|Password*=v|velkar.attachmentName=a.bin|velkar.attachment*="
       "aGk=|"
       "velkar.id=keep"},
      {"a new attachment replaces both, the empty name included",
       R"({"name":"","type":"","status":"","attachmentName":"","attachmentBase64":"Zm9v","value":"w"})",
       "UserName=u|Title=|velkar.type=|velkar.provider=|velkar.projects=[]|velkar.service=|velkar.status=|"
       "velkar.locations=[]|velkar.rotation=[]|Password*=w|velkar.attachmentName=|velkar.attachment*=Zm9v|"
       "velkar.id=keep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Entry entry = kdbx_file::new_entry();
    // A field of another program, inserted first so the snapshots prove it is neither moved nor
    // changed.
    entry.insert_field("UserName", FieldValue(std::string("u")));
    ASSERT_TRUE(apply_input_to_entry(entry, input_from(full)));
    // `apply_input_to_entry` never writes velkar.id, so the test inserts it by hand to check that
    // updates keep it.
    entry.insert_field("velkar.id", FieldValue(std::string("keep")));
    // Checks the starting state, so a mismatch below can only come from the update.
    ASSERT_EQ(fields_of(entry), full_fields);
    const auto uuid = entry.uuid();
    ASSERT_TRUE(apply_input_to_entry(entry, input_from(c.update)));
    EXPECT_EQ(fields_of(entry), c.fields_after);
    // An update keeps the entry's UUID.
    EXPECT_EQ(entry.uuid(), uuid);
  }
}

TEST(ApplyInputToEntry, AMalformedAttachmentLeavesTheEntryExactlyAsItWas) {
  Entry entry = kdbx_file::new_entry();
  ASSERT_TRUE(
      apply_input_to_entry(entry, input_from(R"({"name":"old","type":"t","value":"v","notes":"n"})")));
  const std::string before = fields_of(entry);
  // Every other member changes here too, so any partial write would show in the comparison.
  auto applied = apply_input_to_entry(
      entry, input_from(R"({"name":"new","type":"u","attachmentName":"f","attachmentBase64":"Zm9v\n"})"));
  ASSERT_FALSE(applied);
  // The newline sits at offset 4, after the four valid characters.
  EXPECT_EQ(applied.error(), "attachment base64 xato: Invalid symbol 10, offset 4.");
  EXPECT_EQ(fields_of(entry), before);
}

TEST(ApplyInputToEntry, ProtectedFieldsBecomePlainAndReleasedSecretsAreWiped) {
  // The hook lambda captures nothing, so it reaches the local `seen` through this static pointer.
  static std::vector<std::string>* released = nullptr;
  std::vector<std::string> seen;
  released = &seen;
  // Called with each zeroing block as it is freed: a wiped block holds only zeros.
  secret::set_release_hook([](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    released->emplace_back(bytes, size);
  });

  Entry entry = kdbx_file::new_entry();
  // Title and status start out protected; the always rule must replace them with plain text.
  entry.insert_field("Title", FieldValue(secret::SecretBytes(std::string_view("protected-title"))));
  entry.insert_field("velkar.status", FieldValue(secret::SecretBytes(std::string_view("protected-status"))));
  entry.insert_field("Password", FieldValue(secret::SecretBytes(std::string_view("old-password"))));
  // The empty value removes the password, releasing its protected bytes.
  ASSERT_TRUE(apply_input_to_entry(entry, input_from(R"({"name":"n","type":"t","value":""})")));
  // The hook is cleared before the checks, so later frees are not recorded into `seen`.
  secret::set_release_hook(nullptr);

  EXPECT_TRUE(std::holds_alternative<std::string>(*entry.field("Title")));
  EXPECT_TRUE(std::holds_alternative<std::string>(*entry.field("velkar.status")));
  EXPECT_EQ(entry.field("Password"), nullptr);
  std::size_t wiped_blocks = 0;
  for (const std::string& block : seen) {
    EXPECT_EQ(block.find_first_not_of('\0'), std::string::npos) << "a released block was not wiped";
    // Only blocks at least as long as "old-password" (12 bytes) are counted. The two protected
    // texts are longer, so all three released values qualify.
    if (block.size() >= std::strlen("old-password")) ++wiped_blocks;
  }
  EXPECT_GE(wiped_blocks, 3u);  // the two protected texts and the password
}

TEST(SetOptionalField, RemovesOnAbsentOrEmptyAndStoresOtherwise) {
  Entry entry = kdbx_file::new_entry();
  // Removing a key that is not there leaves the entry empty and does not fail.
  set_optional_field(entry, "K", std::nullopt);
  EXPECT_EQ(fields_of(entry), "");
  // Spaces are kept as given; only the empty text counts as empty.
  set_optional_field(entry, "K", " x ");
  EXPECT_EQ(fields_of(entry), "K= x ");
  set_optional_field(entry, "K", "");
  EXPECT_EQ(fields_of(entry), "");
}

TEST(FindEntryByUuid, MatchesTheExactTextAmongRootEntriesOnly) {
  std::vector<kdbx_file::Node> children;
  // A group comes first to show that it is skipped.
  children.emplace_back(kdbx_file::Group());
  children.emplace_back(kdbx_file::new_entry());
  const std::string text = kdbx_file::uuid_text(std::get<Entry>(children[1]).uuid());
  std::get<Entry>(children[1]).insert_field("Title", FieldValue(std::string("first")));

  // A second root entry with the same UUID, as a file can hold: the first one is answered.
  children.emplace_back(kdbx_file::new_entry());
  // Gives the third node the same UUID as the second.
  kdbx_file::detail::Access::uuid(std::get<Entry>(children[2])) = std::get<Entry>(children[1]).uuid();
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string bare = text;
  std::erase(bare, '-');

  EXPECT_EQ(find_entry_by_uuid(children, text), &std::get<Entry>(children[1]));
  const auto& const_children = children;
  EXPECT_EQ(find_entry_by_uuid(const_children, text), &std::get<Entry>(children[1]));
  // Upper case, no hyphens, braces, a leading space, the empty text and one character short all
  // miss: the match is exact.
  for (const std::string& other :
       {upper, bare, "{" + text + "}", " " + text, std::string(), text.substr(0, 35)}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(find_entry_by_uuid(children, other), nullptr);
  }
  std::vector<kdbx_file::Node> empty;
  // An empty list gives null.
  EXPECT_EQ(find_entry_by_uuid(empty, text), nullptr);
}

}  // namespace
}  // namespace velkar::kdbx
