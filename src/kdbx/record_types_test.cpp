/*
 * Tests the readers and writers for the registry, location lists and rotation lists by reading a
 * text and writing back whatever was read, so each case compares one string: the normalised JSON
 * on success, or "error: " and the reader's message on failure. The cases show that records are
 * accepted as objects with members in any order or as positional arrays, and that unknown members
 * are dropped. Required members that are missing, duplicated or of the wrong type are refused with
 * a line and column. Writers emit compact objects in a fixed order, and written lists read back
 * equal.
 */
#include "kdbx/record_types.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velkar::kdbx {
namespace {

// Folds success and failure into one string so both kinds of case share one table; on success the
// parsed registry is written back, so the expectation is the normalised form, not the input text.
std::string registry_outcome(std::string_view text) {
  auto read = parse_registry(text);
  return read ? registry_response_body(*read) : "error: " + read.error();
}

// Same folding for a location list: reading then writing, so the expected text shows what the
// reader kept.
std::string location_list_outcome(std::string_view text) {
  auto read = json_from_text_location_list(text);
  return read ? json_write_location_list(*read) : "error: " + read.error();
}

std::string rotation_list_outcome(std::string_view text) {
  auto read = json_from_text_rotation_list(text);
  return read ? json_write_rotation_list(*read) : "error: " + read.error();
}

// One table row: the text handed to a reader and the single string the matching *_outcome helper
// must return.
struct Case {
  std::string_view text;
  std::string_view expected;
};

// An entry with every required member, to build documents around.
constexpr std::string_view kMinimalEntry =
    R"({"id":"i","name":"n","type":"t","provider":"p","projects":[],"service":"s","status":"active",)"
    R"("locations":[],"rotation":[]})";

// Wraps an entry text, unchecked, in a registry whose other members are valid, so output or errors
// differ only by the entry; the prefix must stay equal to `prefix` in RefusesWithTheFirstProblem,
// whose column arithmetic counts from it.
std::string registry_with(std::string_view entry) {
  return R"({"source":"src","generatedAt":"g","valuesStored":false,"entries":[)" + std::string(entry) + "]}";
}

// The cases show surrounding whitespace is accepted, a null note reads as absent while an empty
// note stays present, members come out as where then note whatever the input order, unknown
// members of any depth vanish, and a list may mix the object form with the array forms [where] and
// [where, note].
TEST(LocationListFromText, ReadsBothFormsAndNormalises) {
  const Case cases[] = {
      {"[]", "[]"},
      {" \t\r\n[ ] \r\n", "[]"},
      {R"([{"where":"a"}])", R"([{"where":"a"}])"},
      {R"([{"where":"a","note":null}])", R"([{"where":"a"}])"},
      {R"([{"note":"n","where":"a"}])", R"([{"where":"a","note":"n"}])"},
      {R"([{"where":"a","note":""}])", R"([{"where":"a","note":""}])"},
      {R"([{"where":"a","extra":{"deep":[1,2,{"x":null}]}}])", R"([{"where":"a"}])"},
      {R"([["a"],["b",null],["c","n"]])", R"([{"where":"a"},{"where":"b"},{"where":"c","note":"n"}])"},
      {R"([ { "where" : "a" } , [ "b" ] ])", R"([{"where":"a"},{"where":"b"}])"},
      {R"([{"where":""}])", R"([{"where":""}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(location_list_outcome(c.text), c.expected);
  }
}

// Positions are 1-based columns of the character where reading stopped, with the empty input at
// column 0. A missing field is reported at the object's closing brace: in [{"note":"n"}] the brace
// is character 13. A duplicate is reported at the end of the repeated key: in
// [{"where":"a","where":"b"}] the second key spans 15 to 21. A third array element is reported as
// trailing characters at its first character, column 11, not as a wrong length.
TEST(LocationListFromText, RefusesWithPositions) {
  const Case cases[] = {
      {"", "error: EOF while parsing a value at line 1 column 0"},
      {"null", "error: invalid type: null, expected a sequence at line 1 column 4"},
      {"{}", "error: invalid type: map, expected a sequence at line 1 column 1"},
      {"[] x", "error: trailing characters at line 1 column 4"},
      {"[][]", "error: trailing characters at line 1 column 3"},
      {R"([{}])", "error: missing field `where` at line 1 column 3"},
      {R"([{"note":"n"}])", "error: missing field `where` at line 1 column 13"},
      {R"([{"where":null}])", "error: invalid type: null, expected a string at line 1 column 14"},
      {R"([{"where":"a","note":5}])",
       "error: invalid type: integer `5`, expected a string at line 1 column 22"},
      {R"([{"where":"a","where":"b"}])", "error: duplicate field `where` at line 1 column 21"},
      {R"([{"note":null,"where":"a","note":"x"}])", "error: duplicate field `note` at line 1 column 32"},
      {R"([[]])",
       "error: invalid length 0, expected struct SecretLocation with 2 elements at line 1 column 3"},
      {R"([["a","n","x"]])", "error: trailing characters at line 1 column 11"},
      {R"([5])", "error: invalid type: integer `5`, expected struct SecretLocation at line 1 column 2"},
      {R"([{"where":"a"},"b"])",
       R"(error: invalid type: string "b", expected struct SecretLocation at line 1 column 18)"},
      {"[\n{\"where\":\"a\"},\n{}\n]", "error: missing field `where` at line 3 column 2"},
      {R"([{"where":"a"})", "error: EOF while parsing a list at line 1 column 14"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(location_list_outcome(c.text), c.expected);
  }
}

// Both rotation members are required and output is always date then reason; the array form is
// [date, reason], and a short array is reported at its closing bracket, column 6 in [["d"]].
TEST(RotationListFromText, ReadsAndRefuses) {
  const Case cases[] = {
      {"[]", "[]"},
      {R"([{"reason":"r","date":"d"}])", R"([{"date":"d","reason":"r"}])"},
      {R"([["d","r"]])", R"([{"date":"d","reason":"r"}])"},
      {R"([{"date":"d"}])", "error: missing field `reason` at line 1 column 13"},
      {R"([{}])", "error: missing field `date` at line 1 column 3"},
      {R"([["d"]])",
       "error: invalid length 1, expected struct RotationRecord with 2 elements at line 1 column 6"},
      {R"([["d","r","x"]])", "error: trailing characters at line 1 column 11"},
      {R"([{"date":"d","reason":null}])", "error: invalid type: null, expected a string at line 1 column 26"},
      {R"([{"date":"d","reason":"r","date":"e"}])", "error: duplicate field `date` at line 1 column 32"},
      {"true", "error: invalid type: boolean `true`, expected a sequence at line 1 column 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rotation_list_outcome(c.text), c.expected);
  }
}

TEST(ParseRegistry, ReadsEntriesInBothForms) {
  // Array form of a SecretEntry with 13 elements: backedUp and notes absent.
  const std::string array13 =
      R"(["i","n","t","p",["a","b"],"s","active",null,"2027-01-01",[["w"]],null,"ref",[]])";
  // All 15 positions filled, which gives the positional order: createdAt and expiresAt after
  // status, fingerprint and kdbxRef between locations and rotation, backedUp and notes last; the
  // written object follows the same order.
  const std::string array15 =
      R"(["i","n","t","p",[],"s","active","c","e",[],"f","k",[["d","r"]],true,"notes"])";
  // The last two cases show that top-level members in any order come out in one fixed order, and
  // that a trailing CR LF after the document is accepted as whitespace.
  const std::pair<std::string, std::string_view> cases[] = {
      {registry_with(kMinimalEntry),
       R"({"source":"src","generatedAt":"g","valuesStored":false,"entries":[{"id":"i","name":"n","type":"t",)"
       R"("provider":"p","projects":[],"service":"s","status":"active","locations":[],"rotation":[]}]})"},
      {registry_with(array13),
       R"({"source":"src","generatedAt":"g","valuesStored":false,"entries":[{"id":"i","name":"n","type":"t",)"
       R"("provider":"p","projects":["a","b"],"service":"s","status":"active","expiresAt":"2027-01-01",)"
       R"("locations":[{"where":"w"}],"kdbxRef":"ref","rotation":[]}]})"},
      {registry_with(array15),
       R"({"source":"src","generatedAt":"g","valuesStored":false,"entries":[{"id":"i","name":"n","type":"t",)"
       R"("provider":"p","projects":[],"service":"s","status":"active","createdAt":"c","expiresAt":"e",)"
       R"("locations":[],"fingerprint":"f","kdbxRef":"k","rotation":[{"date":"d","reason":"r"}],)"
       R"("backedUp":true,"notes":"notes"}]})"},
      // The array form of the registry itself, and valuesStored true (refusing it is the callers' job).
      {R"(["s","g",true,[]])", R"({"source":"s","generatedAt":"g","valuesStored":true,"entries":[]})"},
      {R"({"entries":[],"valuesStored":false,"generatedAt":"g","source":"s"})",
       R"({"source":"s","generatedAt":"g","valuesStored":false,"entries":[]})"},
      {R"({"source":"s","generatedAt":"g","valuesStored":false,"entries":[]})"
       "\r\n",
       R"({"source":"s","generatedAt":"g","valuesStored":false,"entries":[]})"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(registry_outcome(text), expected);
  }
}

// The extra members are parsed past and not stored, so the written body holds neither value; the
// test checks that by searching the body, not the parsed struct.
TEST(ParseRegistry, ExtraMembersAreDroppedSoNoValueEntersThroughTheseForms) {
  std::string entry(kMinimalEntry);
  // Inserting at index 1 puts the members right after the opening brace, so the entry stays a
  // valid object with the unknown members first.
  entry.insert(1, R"("value":"hunter2","attachmentBase64":"aGk=",)");
  auto registry = parse_registry(registry_with(entry));
  ASSERT_TRUE(registry) << registry.error();
  const std::string body = registry_response_body(*registry);
  EXPECT_EQ(body.find("hunter2"), std::string::npos);
  EXPECT_EQ(body.find("aGk="), std::string::npos);
}

// Each optional member is set to null; the checks show null reads as absent for four of them,
// while the required status is still read normally.
TEST(ParseRegistry, OptionalMembersAbsentOrNull) {
  std::string entry(kMinimalEntry);
  entry.insert(
      1,
      R"("backedUp":null,"notes":null,"createdAt":null,"expiresAt":null,"fingerprint":null,"kdbxRef":null,)");
  auto registry = parse_registry(registry_with(entry));
  ASSERT_TRUE(registry) << registry.error();
  const SecretEntry& read = registry->entries.at(0);
  EXPECT_FALSE(read.backedUp);
  EXPECT_FALSE(read.notes);
  EXPECT_FALSE(read.createdAt);
  EXPECT_FALSE(read.kdbxRef);
  EXPECT_EQ(read.status, "active");
}

// Each case carries one fault; the reader stops there and reports only that fault.
TEST(ParseRegistry, RefusesWithTheFirstProblem) {
  const std::string without_rotation =
      R"({"id":"i","name":"n","type":"t","provider":"p","projects":[],"service":"s","status":"active",)"
      R"("locations":[]})";
  const std::string without_id_and_rotation =
      R"({"name":"n","type":"t","provider":"p","projects":[],"service":"s","status":"active","locations":[]})";
  // Must match the prefix registry_with puts before the entry, since every entry column below is
  // counted from its end.
  const std::string prefix = R"({"source":"src","generatedAt":"g","valuesStored":false,"entries":[)";
  // The column of the k-th character (from 1) of an entry placed in the registry.
  const auto col = [&](std::size_t k) { return std::to_string(prefix.size() + k); };

  // Every missing field is reported at the entry's last character, its closing brace, hence
  // col(size()); with both id and rotation missing, only id is reported. Other worked columns: in
  // {"id":"i","backedUp":"true"} the string value ends at 27; in {"notes":null,"notes":"x"} the
  // second key ends at 21, so an earlier null still counts as present; in {"projects":["a",1]} the
  // 1 sits at 18. A 16th array element is reported as trailing at column 70, its opening quote.
  const std::pair<std::string, std::string> cases[] = {
      {registry_with(without_rotation),
       "error: missing field `rotation` at line 1 column " + col(without_rotation.size())},
      {registry_with(without_id_and_rotation),
       "error: missing field `id` at line 1 column " + col(without_id_and_rotation.size())},
      {registry_with(R"(["i","n","t","p",[],"s","active"])"),
       "error: invalid length 9, expected struct SecretEntry with 15 elements at line 1 column " + col(33)},
      {registry_with(R"(["i","n","t","p",[],"s","active",null,null,[]])"),
       "error: invalid length 12, expected struct SecretEntry with 15 elements at line 1 column " + col(46)},
      {registry_with(R"(["i","n","t","p",[],"s","active",null,null,[],null,null,[],null,null,"x"])"),
       "error: trailing characters at line 1 column " + col(70)},
      {registry_with(R"({"id":"i","backedUp":"true"})"),
       R"(error: invalid type: string "true", expected a boolean at line 1 column )" + col(27)},
      {registry_with(R"({"notes":null,"notes":"x"})"),
       "error: duplicate field `notes` at line 1 column " + col(21)},
      {registry_with(R"({"projects":["a",1]})"),
       "error: invalid type: integer `1`, expected a string at line 1 column " + col(18)},
      {registry_with(R"({"projects":null})"),
       "error: invalid type: null, expected a sequence at line 1 column " + col(16)},
      {registry_with("7"),
       "error: invalid type: integer `7`, expected struct SecretEntry at line 1 column " + col(1)},
      {R"({"source":"s","generatedAt":"g","valuesStored":null,"entries":[]})",
       "error: invalid type: null, expected a boolean at line 1 column 51"},
      {R"({"source":"s","generatedAt":"g","entries":[]})",
       "error: missing field `valuesStored` at line 1 column 45"},
      {R"({"source":"s","generatedAt":"g","valuesStored":false,"entries":[]}x)",
       "error: trailing characters at line 1 column 67"},
      {R"(["s","g"])",
       "error: invalid length 2, expected struct Registry with 4 elements at line 1 column 9"},
      {"null", "error: invalid type: null, expected struct Registry at line 1 column 4"},
      {"", "error: EOF while parsing a value at line 1 column 0"},
  };
  // SCOPED_TRACE names the input in any failure message, since one test runs every row.
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(registry_outcome(text), expected);
  }
}

// The writer appends to `out` rather than replacing it, so the "prefix:" text survives. Required
// strings and lists are written even when empty, absent optionals are left out, and a note that is
// present but empty is written as "".
TEST(RecordWriters, WriteCompactObjectsInDeclarationOrder) {
  SecretEntry entry;
  entry.id = "i";
  entry.name = "n";
  entry.notes = "";  // present but empty: written
  std::string out = "prefix:";
  serialize_secret_entry(entry, out);
  EXPECT_EQ(out,
            R"(prefix:{"id":"i","name":"n","type":"","provider":"","projects":[],"service":"","status":"",)"
            R"("locations":[],"rotation":[],"notes":""})");

  // Setting backedUp to false makes it present, so it is written; false and absent give different
  // output.
  entry.backedUp = false;
  entry.locations = {{"here", std::nullopt}, {"there", "a\tb — c"}};
  entry.rotation = {{"2026-01-01", "leak"}};
  out.clear();
  serialize_secret_entry(entry, out);
  // Control characters are escaped, so the tab becomes \t, while the non-ASCII dash passes through
  // as its raw UTF-8 bytes.
  EXPECT_EQ(
      out,
      "{\"id\":\"i\",\"name\":\"n\",\"type\":\"\",\"provider\":\"\",\"projects\":[],\"service\":\"\","
      "\"status\":\"\",\"locations\":[{\"where\":\"here\"},{\"where\":\"there\",\"note\":\"a\\tb "
      "\xE2\x80\x94 c\"}],"
      "\"rotation\":[{\"date\":\"2026-01-01\",\"reason\":\"leak\"}],\"backedUp\":false,\"notes\":\"\"}");
}

TEST(RecordWriters, EscapeOnlyWhatMustBe) {
  SecretLocation location{std::string("q\"b\\s/\x01\x1f\x7f\b\f\n\r", 13), std::nullopt};
  std::string out;
  serialize_secret_location(location, out);
  EXPECT_EQ(out, "{\"where\":\"q\\\"b\\\\s/\\u0001\\u001f\x7f\\b\\f\\n\\r\"}");

  out.clear();
  serialize_rotation_record({"d", "r"}, out);
  EXPECT_EQ(out, R"({"date":"d","reason":"r"})");
}

// Empty lists write as [] and several records are separated by commas, each in the same form as
// the single-record writers.
TEST(RecordWriters, ListWriters) {
  EXPECT_EQ(json_write_location_list({}), "[]");
  EXPECT_EQ(json_write_rotation_list({}), "[]");
  EXPECT_EQ(json_write_location_list({{"a", std::nullopt}, {"b", "n"}}),
            R"([{"where":"a"},{"where":"b","note":"n"}])");
  EXPECT_EQ(json_write_rotation_list({{"d1", "r1"}, {"d2", "r2"}}),
            R"([{"date":"d1","reason":"r1"},{"date":"d2","reason":"r2"}])");
}

// Round trips with quotes, backslashes, a newline, a control byte, non-ASCII text, empty strings,
// and an absent versus an empty note; equal read-back shows the writer's escapes match what the
// reader undoes.
TEST(RecordWriters, WrittenListsReadBackEqual) {
  const std::vector<SecretLocation> locations = {{"a\"\\\n\x01", "ü"}, {"", std::nullopt}, {"x", ""}};
  EXPECT_EQ(json_from_text_location_list(json_write_location_list(locations)), locations);
  const std::vector<RotationRecord> rotation = {{"", ""}, {"2026", "Oʻzbek"}};
  EXPECT_EQ(json_from_text_rotation_list(json_write_rotation_list(rotation)), rotation);
}

}  // namespace
}  // namespace velkar::kdbx
