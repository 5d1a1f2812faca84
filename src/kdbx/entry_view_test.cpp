/*
 * Tests `field_text` and `is_valid_utf8`, the defaults and list reading of `entry_to_view`, the
 * escaping of `serialize_entry_view`, `entry_list_response_body` and `kdbx_list`. Entries are
 * built from plain, protected or raw field values through `entry_with`, and `view_json` cuts out
 * the uuid member, whose value differs per new entry, so the tables can state the rest of the JSON
 * exactly. The `kdbx_list` test installs databases in a `KdbxState` to check the not-open error,
 * an empty root, stored order, skipped groups and a repeated UUID.
 */
#include "kdbx/entry_view.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kdbx/field_text.h"
#include "platform/kdbx_file/detail/access.h"  // tests only: entries sharing a UUID, as files can hold
#include "platform/kdbx_file/uuid.h"

namespace velkar::kdbx {
namespace {

using kdbx_file::Entry;
using kdbx_file::FieldValue;

FieldValue plain(std::string_view text) {
  return FieldValue(std::string(text));
}
FieldValue protect(std::string_view bytes) {
  // A protected value: `field_text` gives its text only when its bytes are valid UTF-8.
  return FieldValue(secret::SecretBytes(bytes));
}
FieldValue raw(std::string_view bytes) {
  // Raw bytes: `field_text` never gives text for them, even when they would be readable.
  return FieldValue(kdbx_file::RawBytes{{bytes.begin(), bytes.end()}});
}

Entry entry_with(std::vector<std::pair<std::string, FieldValue>> fields) {
  Entry entry = kdbx_file::new_entry();
  // Fields are inserted in the given order under their exact keys.
  for (auto& [key, value] : fields) entry.insert_field(key, std::move(value));
  return entry;
}

// The view's JSON with its UUID member taken out, so that tables can state the rest.
std::string view_json(const Entry& entry) {
  std::string out;
  serialize_entry_view(entry_to_view(entry), out);
  const std::string uuid_member = "\"uuid\":\"" + kdbx_file::uuid_text(entry.uuid()) + "\",";
  // The uuid member must come first and be followed by a comma; this check fails before the erase
  // below could cut the wrong bytes if member order changed.
  EXPECT_TRUE(out.starts_with("{" + uuid_member)) << out;
  // Erasing from position 1 keeps the opening brace and removes exactly the uuid member and its
  // comma.
  out.erase(1, uuid_member.size());
  return out;
}

// The JSON of a view whose entry has no fields at all: every text default, every list empty, every
// optional member null and both flags false.
constexpr std::string_view kAllDefaults =
    R"({"id":"","name":"","type":"other","provider":"-","projects":[],"service":"","status":"unknown",)"
    R"("createdAt":null,"expiresAt":null,"locations":[],"fingerprint":null,"kdbxRef":null,"rotation":[],)"
    R"("backedUp":null,"notes":null,"hasValue":false,"hasAttachment":false,"attachmentName":null})";

TEST(FieldText, PlainOrProtectedUtf8Only) {
  // Covers each kind of field value, an empty plain text (kept as ""), a missing key, and a key
  // that differs only in case, which is not found.
  Entry entry = kdbx_file::new_entry();
  entry.insert_field("plain", plain(""));
  entry.insert_field("secret", protect("Oʻzbek"));
  entry.insert_field("bad", protect("\xC0\xAF"));
  entry.insert_field("raw", raw("text"));
  EXPECT_EQ(field_text(entry, "plain"), "");
  EXPECT_EQ(field_text(entry, "secret"), "Oʻzbek");
  EXPECT_EQ(field_text(entry, "bad"), std::nullopt);
  EXPECT_EQ(field_text(entry, "raw"), std::nullopt);
  EXPECT_EQ(field_text(entry, "missing"), std::nullopt);
  EXPECT_EQ(field_text(entry, "Plain"), std::nullopt);
}

TEST(FieldText, Utf8Validity) {
  // The valid rows sit at the edges of the two-, three- and four-byte ranges; the invalid ones
  // cover overlong forms, a surrogate, values past the Unicode limit, a bad lead byte, a stray
  // continuation byte, a cut-off sequence and a trailing byte that never occurs in UTF-8.
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"ascii", true},
      {"\xC2\x80", true},
      {"\xEF\xBF\xBF", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xC1\xBF", false},
      {"\xE0\x9F\xBF", false},
      {"\xED\xA0\x80", false} /* surrogate */,
      {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},
      {"\xE2\x80", false},
      {"a\xFF", false},
  };
  for (const auto& [bytes, valid] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
    EXPECT_EQ(is_valid_utf8(bytes), valid);
  }
}

TEST(EntryToView, DefaultsStandOnlyForFieldsWithoutText) {
  struct Case {
    std::string_view name;
    std::vector<std::pair<std::string, FieldValue>> fields;
    std::string_view expected;
  };
  std::vector<Case> cases;
  cases.push_back({"no fields at all", {}, kAllDefaults});
  // Only Title, Password and Notes among these fields have rows in the view's table, so UserName
  // and URL leave no trace in the view.
  cases.push_back(
      {"an entry of another program, with a password",
       [] {
         std::vector<std::pair<std::string, FieldValue>> f;
         f.emplace_back("Title", plain("GitHub"));
         f.emplace_back("UserName", plain("me"));
         f.emplace_back("Password", protect("pw"));
         f.emplace_back("URL", plain("https://github.com"));
         f.emplace_back("Notes", plain("n"));
         return f;
       }(),
       R"({"id":"","name":"GitHub","type":"other","provider":"-","projects":[],"service":"",)"
       R"("status":"unknown","createdAt":null,"expiresAt":null,"locations":[],"fingerprint":null,)"
       R"("kdbxRef":null,"rotation":[],"backedUp":null,"notes":"n","hasValue":true,)"
       R"("hasAttachment":false,"attachmentName":null})"});
  // Every text field is present but empty, so no default applies. `backedUp` stays null because ""
  // is neither exact text, and both flags stay false because their texts are empty.
  cases.push_back(
      {"empty texts are copied, not defaulted",
       [] {
         std::vector<std::pair<std::string, FieldValue>> f;
         for (const char* key :
              {"velkar.id", "Title", "velkar.type", "velkar.provider", "velkar.service", "velkar.status",
               "velkar.createdAt", "velkar.expiresAt", "velkar.fingerprint", "velkar.kdbxRef", "Notes",
               "Password", "velkar.attachment", "velkar.attachmentName", "velkar.backedUp"})
           f.emplace_back(key, plain(""));
         return f;
       }(),
       R"({"id":"","name":"","type":"","provider":"","projects":[],"service":"","status":"",)"
       R"("createdAt":"","expiresAt":"","locations":[],"fingerprint":"","kdbxRef":"","rotation":[],)"
       R"("backedUp":null,"notes":"","hasValue":false,"hasAttachment":false,"attachmentName":""})"});
  // The raw type field counts as no text and gets "other"; the protected non-UTF-8 password counts
  // as no text, so `hasValue` is false. The attachment counts although it is not base64, because
  // its content is never decoded.
  cases.push_back(
      {"protected values count when they are UTF-8; raw bytes never",
       [] {
         std::vector<std::pair<std::string, FieldValue>> f;
         f.emplace_back("Title", protect("Oʻzbek"));
         f.emplace_back("velkar.type", raw("api"));
         f.emplace_back("Password", protect("\xFF\xFE"));
         f.emplace_back("velkar.attachment", protect("not base64 at all"));
         f.emplace_back("velkar.backedUp", protect("false"));
         return f;
       }(),
       R"({"id":"","name":"Oʻzbek","type":"other","provider":"-","projects":[],"service":"",)"
       R"("status":"unknown","createdAt":null,"expiresAt":null,"locations":[],"fingerprint":null,)"
       R"("kdbxRef":null,"rotation":[],"backedUp":false,"notes":null,"hasValue":false,)"
       R"("hasAttachment":true,"attachmentName":null})"});
  // The attachment name is read on its own, whether or not an attachment field exists.
  cases.push_back(
      {"a raw password and a name without an attachment",
       [] {
         std::vector<std::pair<std::string, FieldValue>> f;
         f.emplace_back("Password", raw("pw"));
         f.emplace_back("velkar.attachmentName", plain("k.p12"));
         return f;
       }(),
       R"({"id":"","name":"","type":"other","provider":"-","projects":[],"service":"",)"
       R"("status":"unknown","createdAt":null,"expiresAt":null,"locations":[],"fingerprint":null,)"
       R"("kdbxRef":null,"rotation":[],"backedUp":null,"notes":null,"hasValue":false,)"
       R"("hasAttachment":false,"attachmentName":"k.p12"})"});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(view_json(entry_with(std::move(c.fields))), c.expected);
  }
}

TEST(EntryToView, ListFieldsReadWholeOrNotAtAll) {
  struct Case {
    std::string_view key;
    std::string_view text;
    std::string_view member;  // the list as written in the view
  };
  const Case cases[] = {
      {"velkar.projects", " \n[ \"a\" ,\t\"b c\" ]\r\n ", R"("projects":["a","b c"])"},
      {"velkar.projects", R"(["a",1])", R"("projects":[])"},
      {"velkar.projects", "null", R"("projects":[])"},
      {"velkar.projects", R"(["a"]x)", R"("projects":[])"},
      {"velkar.projects", R"(["a"] ["b"])", R"("projects":[])"},
      {"velkar.projects", "", R"("projects":[])"},
      {"velkar.projects", R"({"a":1})", R"("projects":[])"},
      {"velkar.locations", R"([{"where":"a","note":null,"x":1},["b","n"]])",
       R"("locations":[{"where":"a"},{"where":"b","note":"n"}])"},
      {"velkar.locations", R"([{"where":"a"},{"note":"n"}])", R"("locations":[])"},
      {"velkar.locations", R"([{"where":"a","where":"b"}])", R"("locations":[])"},
      {"velkar.locations", R"([["a","n","x"]])", R"("locations":[])"},
      {"velkar.rotation", R"([["d","r"]])", R"("rotation":[{"date":"d","reason":"r"}])"},
      {"velkar.rotation", R"([{"date":"d"}])", R"("rotation":[])"},
      {"velkar.rotation", "[] ", R"("rotation":[])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::string(c.text));
    std::vector<std::pair<std::string, FieldValue>> fields;
    fields.emplace_back(std::string(c.key), plain(c.text));
    const std::string json = view_json(entry_with(std::move(fields)));
    // Only the one list member is searched for, so each row states just the list it tests.
    EXPECT_NE(json.find(c.member), std::string::npos) << json;
  }
}

TEST(EntryToView, BackedUpOnlyForTheExactTexts) {
  const std::pair<std::string_view, std::optional<bool>> cases[] = {
      {"true", true},      {"false", false},   {"True", std::nullopt},  {" true", std::nullopt},
      {"1", std::nullopt}, {"", std::nullopt}, {"true ", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    std::vector<std::pair<std::string, FieldValue>> fields;
    fields.emplace_back("velkar.backedUp", plain(text));
    EXPECT_EQ(entry_to_view(entry_with(std::move(fields))).backedUp, expected);
  }
}

TEST(SerializeEntryView, EscapesAndKeepsNonAsciiText) {
  std::vector<std::pair<std::string, FieldValue>> fields;
  fields.emplace_back("Title", plain("a\"b\\c\nd — Oʻ\x01"));
  // The location's JSON text holds an escaped tab; it is read into a real tab and written back as
  // \t.
  fields.emplace_back("velkar.locations", plain(R"([{"where":"tab\there"}])"));
  const std::string json = view_json(entry_with(std::move(fields)));
  EXPECT_NE(json.find("\"name\":\"a\\\"b\\\\c\\nd — Oʻ\\u0001\""), std::string::npos) << json;
  EXPECT_NE(json.find(R"("locations":[{"where":"tab\there"}])"), std::string::npos) << json;
}

TEST(EntryListResponseBody, ArrayOfViewsInOrder) {
  EXPECT_EQ(entry_list_response_body({}), "[]");
  // `b` is a default-constructed view, not one built from an entry, so its text members are empty
  // rather than "other", "-" or "unknown": those defaults come from `entry_to_view`, not from
  // `EntryView`.
  EntryView a = entry_to_view(kdbx_file::new_entry()), b;
  a.uuid = "u1";
  b.uuid = "u2";
  b.backedUp = true;
  const std::string body = entry_list_response_body({a, b});
  EXPECT_EQ(
      body,
      "[" + std::string(R"({"uuid":"u1",)") + std::string(kAllDefaults.substr(1)) + "," +
          R"({"uuid":"u2","id":"","name":"","type":"","provider":"","projects":[],"service":"","status":"",)"
          R"("createdAt":null,"expiresAt":null,"locations":[],"fingerprint":null,"kdbxRef":null,"rotation":[],)"
          R"("backedUp":true,"notes":null,"hasValue":false,"hasAttachment":false,"attachmentName":null}])");
}

TEST(KdbxList, RootEntriesInStoredOrderGroupsPassedOver) {
  KdbxState state;
  // With no vault open, the call fails with the state's not-open message.
  auto not_open = kdbx_list(state);
  ASSERT_FALSE(not_open);
  EXPECT_EQ(not_open.error(), "kdbx ochilmagan (avval unlock qiling)");

  kdbx_file::Database db = kdbx_file::new_database();
  auto& children = db.root().children();
  auto titled = [](std::string_view title) {
    std::vector<std::pair<std::string, FieldValue>> fields;
    fields.emplace_back("Title", plain(title));
    return entry_with(std::move(fields));
  };
  {
    // A fresh empty database is installed first to check that an open vault with no entries gives
    // an empty list; it is replaced below by `db`.
    state.access().vault().emplace(OpenVault{kdbx_file::new_database(), "/x", secret::SecretText("pw")});
    auto none = kdbx_list(state);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
  }
  children.emplace_back(titled("first"));
  kdbx_file::Group group;
  group.children().emplace_back(titled("inside a group"));
  children.emplace_back(std::move(group));
  children.emplace_back(titled("second"));
  children.emplace_back(titled("twin"));
  // Gives "twin" the UUID of "first" through the test-only access, since `new_entry` gives each
  // entry its own UUID; `kdbx_list` must list both.
  kdbx_file::detail::Access::uuid(std::get<Entry>(children.back())) = std::get<Entry>(children[0]).uuid();
  state.access().vault().emplace(OpenVault{std::move(db), "/x", secret::SecretText("pw")});

  auto views = kdbx_list(state);
  ASSERT_TRUE(views);
  std::vector<std::string> names;
  for (const EntryView& view : *views) names.push_back(view.name);
  // The entry inside the group is missing and the order is the stored one, with the group passed
  // over.
  EXPECT_EQ(names, (std::vector<std::string>{"first", "second", "twin"}));
  EXPECT_EQ((*views)[0].uuid, (*views)[2].uuid);
  // The UUID text has 36 characters, the hyphenated form.
  EXPECT_EQ((*views)[0].uuid.size(), 36u);
}

}  // namespace
}  // namespace velkar::kdbx
