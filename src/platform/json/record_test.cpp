// Sample records declared here only, shaped like the inventory's: a place, a rotation, an item that
// holds lists of both, and an input with defaults.
#include "platform/json/record.h"

#include <gtest/gtest.h>

#include "platform/json/reader.h"

namespace velkar::json {
namespace {

// One required string and one optional string; the defaulted equality lets the round-trip check
// compare whole location lists. In array form `["b","n"]` fills `where` then `note`, and `["a"]`
// leaves `note` empty.
struct Location {
  std::string where;
  std::optional<std::string> note;
  friend bool operator==(const Location&, const Location&) = default;
};
// Table order fixes the array-form positions, the order members are written back in and the order
// required members are checked. So `{"note":"","where":"a"}` is written back as
// `{"where":"a","note":""}`.
constexpr Field kLocationFields[] = {
    required<&Location::where>("where"),
    optional<&Location::note>("note"),
};
// The quoted name is what errors report, as in "expected struct Location".
constexpr Record<Location> kLocation{"Location", kLocationFields};

// Both members are required, so `["d","r"]` reads as date "d", reason "r", and a one-element or
// empty array is refused.
struct Rotation {
  std::string date;
  std::string reason;
};
constexpr Field kRotationFields[] = {
    required<&Rotation::date>("date"),
    required<&Rotation::reason>("reason"),
};
constexpr Record<Rotation> kRotation{"Rotation", kRotationFields};

// The `false` initializer on `stored` only matters when an Item is built in code, as in the write
// test. Reading still demands a `stored` member, because its field is declared required.
struct Item {
  std::string id;
  std::vector<std::string> tags;
  std::optional<std::string> created;
  std::vector<Location> locations;
  std::optional<bool> backed_up;
  bool stored = false;
  std::vector<Rotation> rotation;
};
// Seven fields produce the "with 7 elements" in array-form errors. Optional fields still hold a
// position: `["i",[],null,[],null,true,[]]` puts `true` into `stored` at index 5. Nested lists
// name their element record, so each `locations` and `rotation` entry is read by kLocation's or
// kRotation's rules.
constexpr Field kItemFields[] = {
    required<&Item::id>("id"),
    required<&Item::tags>("tags"),
    optional<&Item::created>("created"),
    required<&Item::locations>("locations", kLocation),
    optional<&Item::backed_up>("backedUp"),
    required<&Item::stored>("stored"),
    required<&Item::rotation>("rotation", kRotation),
};
// Used by every Item test for both reading and writing, so the write order and the read rules come
// from the same table.
constexpr Record<Item> kItem{"Item", kItemFields};

// Mixes all three kinds of field, so the tests can show that defaults apply only to absent
// members.
struct Input {
  std::optional<std::string> id;
  std::string name;
  std::string type;
  std::string provider;
  std::vector<std::string> projects;
  std::string status;
  std::vector<Rotation> rotation;
  std::optional<bool> backed_up;
};
// A `with_default` field with no value falls back to an empty string or list, and `status` falls
// back to "active". An absent member takes the default, but an explicit null is refused. In array
// form `[null,"n","t"]` is accepted because every position after `type` has a default or is
// optional.
constexpr Field kInputFields[] = {
    optional<&Input::id>("id"),
    required<&Input::name>("name"),
    required<&Input::type>("type"),
    with_default<&Input::provider>("provider"),
    with_default<&Input::projects>("projects"),
    with_default<&Input::status>("status", "active"),
    with_default<&Input::rotation>("rotation", kRotation),
    optional<&Input::backed_up>("backedUp"),
};
// The name "Input" and the eight-field count appear in the array-length errors.
constexpr Record<Input> kInput{"Input", kInputFields};

// A view-like record: integers, and an optional member written as null.
struct Status {
  // Signed and unsigned 64-bit members check the integer range: `-1` is refused for `count` and
  // 2^63 for `days`.
  std::int64_t days = 0;
  std::uint64_t count = 0;
  std::optional<std::string> path;
  std::optional<bool> open;
};
// `nullable` fields are written as an explicit null when empty, whereas `optional` fields are left
// out. So `{"days":-3,"count":2}` is written back with `"path":null,"open":null`.
constexpr Field kStatusFields[] = {
    required<&Status::days>("days"),
    required<&Status::count>("count"),
    nullable<&Status::path>("path"),
    nullable<&Status::open>("open"),
};
// The four fields give "with 4 elements" when the array form is too short.
constexpr Record<Status> kStatus{"Status", kStatusFields};

// The outcome of a read as one comparable text: the record written back, or the error.
template <class T>
std::string outcome(const std::expected<T, std::string>& r, const Record<T>& record) {
  // Prefixing "error: " folds failure and success into one string, so each table row compares a
  // single expected text.
  if (!r) return "error: " + r.error();
  std::string out;
  // A successful read is written back through the same record, so the expectation shows both what
  // was read and the write order.
  append_record(out, *r, record);
  return out;
}
// List overload: one `write_record_list` call writes the whole vector, giving `[]` for an empty
// one.
template <class T>
std::string outcome(const std::expected<std::vector<T>, std::string>& r, const Record<T>& record) {
  if (!r) return "error: " + r.error();
  return write_record_list(*r, record);
}

// Value-path tests need a parsed tree first. EXPECT_TRUE flags unreadable input with its text but
// does not stop the test, and a default-constructed Value keeps the case running.
Value parse(std::string_view text) {
  auto v = read(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : Value();
}

// One table row: the input and the expected outcome.
struct Case {
  std::string_view text;
  std::string_view result;  // written back, or "error: ..."
};

// Covers object and array forms, null as absent for an optional, skipped unknown members (however
// deep), and error positions. A position is the last character read. In `[{"where":5}]` the `5` is
// the 11th character, hence column 11. In `[{"where":null}]` the refusal points at the final `l`,
// column 14.
TEST(JsonRecordFromText, ReadsListsOfSmallRecords) {
  const Case cases[] = {
      {R"([{"where":"a"}])", R"([{"where":"a"}])"},
      {R"([{"where":"a","note":null}])", R"([{"where":"a"}])"},
      {R"([{"note":"","where":"a"}])", R"([{"where":"a","note":""}])"},
      {R"([["a"],["b","n"]])", R"([{"where":"a"},{"where":"b","note":"n"}])"},
      {R"([["a",null]])", R"([{"where":"a"}])"},
      {" [ ] \r\n", "[]"},
      {R"([{"where":"a","value":{"deep":[1,{"v":"secret"}]},"x":null}])", R"([{"where":"a"}])"},
      {R"([{"note":"n"}])", "error: missing field `where` at line 1 column 13"},
      {R"([{"where":"a","where":"b"}])", "error: duplicate field `where` at line 1 column 21"},
      {R"([{"note":null,"note":"x","where":"a"}])", "error: duplicate field `note` at line 1 column 20"},
      {R"([{"x":1,"x":2,"where":"a"}])", R"([{"where":"a"}])"},  // unknown names may repeat
      {R"([{"where":5}])", "error: invalid type: integer `5`, expected a string at line 1 column 11"},
      {R"([{"where":null}])", "error: invalid type: null, expected a string at line 1 column 14"},
      {R"([{"where":[1]}])", "error: invalid type: sequence, expected a string at line 1 column 11"},
      {R"([{"where":"a","note":true}])",
       "error: invalid type: boolean `true`, expected a string at line 1 column 25"},
      {"[5]", "error: invalid type: integer `5`, expected struct Location at line 1 column 2"},
      {R"(["a"])", R"(error: invalid type: string "a", expected struct Location at line 1 column 4)"},
      {"[null]", "error: invalid type: null, expected struct Location at line 1 column 5"},
      {"[[]]", "error: invalid length 0, expected struct Location with 2 elements at line 1 column 3"},
      {R"([["a","n","x"]])", "error: trailing characters at line 1 column 11"},
      {R"([{"where":"a"}] x)", "error: trailing characters at line 1 column 17"},
      {R"([{"where":"a"}],)", "error: trailing characters at line 1 column 16"},
      {"", "error: EOF while parsing a value at line 1 column 0"},
      {"null", "error: invalid type: null, expected a sequence at line 1 column 4"},
      {R"({"where":"a"})", "error: invalid type: map, expected a sequence at line 1 column 1"},
      {R"([{"where":"a",}])", "error: trailing comma at line 1 column 15"},
      {R"([{"where":"a","x":[1,}])", "error: expected value at line 1 column 22"},
      {R"([{"where":"a")", "error: EOF while parsing an object at line 1 column 13"},
      {"[{\"where\":\"a\"},\n {\"where\":\"b\"\n  \"note\":1}]",
       "error: expected `,` or `}` at line 3 column 3"},
      {"\xEF\xBB\xBF[]", "error: byte order mark is not allowed at line 1 column 1"},
  };
  // Every row runs even after an earlier one fails.
  for (const Case& c : cases) {
    // Attaches the input to any failure, so the failing row in the table can be found.
    SCOPED_TRACE(c.text);
    // The text is read as a list of Locations and turned straight into the compared outcome.
    EXPECT_EQ(outcome(read_record_list(c.text, kLocation), kLocation), c.result);
  }
}

// Missing required members are found only after the closing brace. `{"stored":true}` reports `id`
// at column 15, the `}`. A wrongly typed member is refused as soon as it is read, so document
// order decides which error wins.
TEST(JsonRecordFromText, ReadsNestedRecordsByTheirRules) {
  const Case cases[] = {
      {R"({"id":"i","tags":["t"],"locations":[],"stored":false,"rotation":[]})",
       R"({"id":"i","tags":["t"],"locations":[],"stored":false,"rotation":[]})"},
      {R"({"rotation":[["d","r"]],"stored":true,"backedUp":null,"locations":[["w"]],"created":"c","tags":[],"id":""})",
       R"({"id":"","tags":[],"created":"c","locations":[{"where":"w"}],"stored":true,"rotation":[{"date":"d","reason":"r"}]})"},
      // Required members are checked in declaration order after the object.
      {R"({"stored":true})", "error: missing field `id` at line 1 column 15"},
      {R"({"id":"i","tags":[],"locations":[],"stored":true})",
       "error: missing field `rotation` at line 1 column 49"},
      // Document order decides which refusal comes first.
      {R"({"stored":"x","id":5})",
       R"(error: invalid type: string "x", expected a boolean at line 1 column 13)"},
      {R"({"id":14.0})", "error: invalid type: floating point `14.0`, expected a string at line 1 column 10"},
      {R"({"id":1e20})", "error: invalid type: floating point `1e20`, expected a string at line 1 column 10"},
      {R"({"id":-3})", "error: invalid type: integer `-3`, expected a string at line 1 column 8"},
      {R"({"id":{}})", "error: invalid type: map, expected a string at line 1 column 7"},
      {R"({"id":"i","tags":null})", "error: invalid type: null, expected a sequence at line 1 column 21"},
      {R"({"id":"i","tags":"t"})",
       R"(error: invalid type: string "t", expected a sequence at line 1 column 20)"},
      {R"({"id":"i","tags":["a",1]})",
       "error: invalid type: integer `1`, expected a string at line 1 column 23"},
      {R"({"id":"i","tags":[],"locations":[5]})",
       "error: invalid type: integer `5`, expected struct Location at line 1 column 34"},
      {R"({"id":"i","tags":[],"locations":[{}]})", "error: missing field `where` at line 1 column 35"},
      {R"({"id":"i","tags":[],"locations":[["a","b","c"]]})",
       "error: trailing characters at line 1 column 43"},
      {R"({"backedUp":"true"})",
       R"(error: invalid type: string "true", expected a boolean at line 1 column 18)"},
      {R"({"stored":null})", "error: invalid type: null, expected a boolean at line 1 column 14"},
      {R"({"created":null,"created":null})", "error: duplicate field `created` at line 1 column 25"},
      // Array form: positions, optional members at the end, the first missing required position.
      {R"(["i",["t"]])", "error: invalid length 3, expected struct Item with 7 elements at line 1 column 11"},
      {R"(["i",[],null,[],null])",
       "error: invalid length 5, expected struct Item with 7 elements at line 1 column 21"},
      {R"(["i",[],null,[],null,true,[]])",
       R"({"id":"i","tags":[],"locations":[],"stored":true,"rotation":[]})"},
      {R"(["i",[],null,[],null,true,[],0])", "error: trailing characters at line 1 column 30"},
      {"[]", "error: invalid length 0, expected struct Item with 7 elements at line 1 column 2"},
      {R"("i")", R"(error: invalid type: string "i", expected struct Item at line 1 column 3)"},
      {"true", "error: invalid type: boolean `true`, expected struct Item at line 1 column 4"},
      {R"({"id":"i","tags":[],"locations":[],"stored":true,"rotation":[]} {})",
       "error: trailing characters at line 1 column 65"},
  };
  // Same loop shape as above, applied to single Items.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // `read_record` expects exactly one record and then only whitespace, hence "trailing
    // characters" for a second object.
    EXPECT_EQ(outcome(read_record(c.text, kItem), kItem), c.result);
  }
}

// `status` absent gives "active", `""` stays empty, and `null` is refused rather than defaulted.
TEST(JsonRecordFromText, AppliesDefaultsOnlyWhenAbsent) {
  const Case cases[] = {
      {R"({"name":"n","type":"t"})",
       R"({"name":"n","type":"t","provider":"","projects":[],"status":"active","rotation":[]})"},
      {R"({"name":"n","type":"t","status":"","provider":"-"})",
       R"({"name":"n","type":"t","provider":"-","projects":[],"status":"","rotation":[]})"},
      {R"({"name":"n","type":"t","status":null})",
       "error: invalid type: null, expected a string at line 1 column 36"},
      {R"({"name":"n","type":"t","projects":null})",
       "error: invalid type: null, expected a sequence at line 1 column 38"},
      {R"([null,"n","t"])",
       R"({"name":"n","type":"t","provider":"","projects":[],"status":"active","rotation":[]})"},
      {R"([null,"n"])", "error: invalid length 2, expected struct Input with 8 elements at line 1 column 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each row reads one Input from text and compares the written-back result.
    EXPECT_EQ(outcome(read_record(c.text, kInput), kInput), c.result);
  }
}

// Reading from a Value tree gives no positions. Members are checked in ascending byte order of
// their names, not document order, so capitals come first. Unknown names such as "uuid" are
// ignored, and an optional member given null reads as absent.
TEST(JsonRecordFromValue, ReadsInAscendingNameOrderWithoutPositions) {
  const Case cases[] = {
      {R"({"name":"n","type":"t"})",
       R"({"name":"n","type":"t","provider":"","projects":[],"status":"active","rotation":[]})"},
      {R"({"id":null,"name":"n","type":"t","backedUp":null,"uuid":"u","hasValue":true})",
       R"({"name":"n","type":"t","provider":"","projects":[],"status":"active","rotation":[]})"},
      {R"({"id":"x","name":"n","type":"t","backedUp":false,"rotation":[{"date":"d","reason":"r"},["e","s"]]})",
       R"({"id":"x","name":"n","type":"t","provider":"","projects":[],"status":"active",)"
       R"("rotation":[{"date":"d","reason":"r"},{"date":"e","reason":"s"}],"backedUp":false})"},
      {"{}", "error: missing field `name`"},
      {R"({"type":"t"})", "error: missing field `name`"},
      {R"({"name":"n"})", "error: missing field `type`"},
      {R"({"name":"n","type":"t","status":""})",
       R"({"name":"n","type":"t","provider":"","projects":[],"status":"","rotation":[]})"},
      {R"({"name":"n","type":"t","provider":null})", "error: invalid type: null, expected a string"},
      {R"({"name":"n","type":"t","status":null})", "error: invalid type: null, expected a string"},
      {R"({"name":"n","type":"t","projects":null})", "error: invalid type: null, expected a sequence"},
      {R"({"name":"n","type":"t","rotation":null})", "error: invalid type: null, expected a sequence"},
      {R"({"name":"n","type":"t","projects":["a",null]})", "error: invalid type: null, expected a string"},
      {R"({"name":"n","type":"t","backedUp":"true"})",
       R"(error: invalid type: string "true", expected a boolean)"},
      // backedUp sorts before type, so its refusal comes first whatever the document order.
      {R"({"type":5,"name":"n","backedUp":"s"})", R"(error: invalid type: string "s", expected a boolean)"},
      // Capital letters sort before small ones.
      {R"({"type":5,"name":"n","Zz":1})", "error: invalid type: integer `5`, expected a string"},
      {R"({"name":"n","type":"t","rotation":[{"date":"d"}]})", "error: missing field `reason`"},
      {R"({"name":"n","type":"t","rotation":[["d","r","x"]]})",
       "error: invalid length 3, expected fewer elements in array"},
      {R"({"name":"n","type":"t","rotation":[[]]})",
       "error: invalid length 0, expected struct Rotation with 2 elements"},
      {R"({"name":"n","type":"t","rotation":[5]})",
       "error: invalid type: integer `5`, expected struct Rotation"},
      {"[]", "error: invalid length 1, expected struct Input with 8 elements"},
      {"[null]", "error: invalid length 1, expected struct Input with 8 elements"},
      {R"([null,"n"])", "error: invalid length 2, expected struct Input with 8 elements"},
      {R"([null,"n","t"])",
       R"({"name":"n","type":"t","provider":"","projects":[],"status":"active","rotation":[]})"},
      {R"([null,"n","t","p",[],"s",[],null,9])", "error: invalid length 9, expected fewer elements in array"},
      {R"([5,"n","t","p",[],"s",[],null,9])", "error: invalid type: integer `5`, expected a string"},
      {"null", "error: invalid type: null, expected struct Input"},
      {"5", "error: invalid type: integer `5`, expected struct Input"},
      {R"("x")", R"(error: invalid type: string "x", expected struct Input)"},
  };
  // `parse` runs first, so any error here comes from `record_from_value`, not from the text
  // reader.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The same kInput table serves both the text path and the Value path.
    EXPECT_EQ(outcome(record_from_value(parse(c.text), kInput), kInput), c.result);
  }
}

// The tree keeps the last of a repeated name, so `{"where":5,"where":"b"}` reads "b". The text
// path refuses the same input as a duplicate.
TEST(JsonRecordFromValue, ReadsListsAndTakesTheLastOfARepeatedName) {
  const Case cases[] = {
      {"[]", "[]"},
      {R"([{"where":"w","note":null},["v","n"]])", R"([{"where":"w"},{"where":"v","note":"n"}])"},
      {R"([{"where":"a","where":"b"}])", R"([{"where":"b"}])"},
      {R"([{"where":5,"where":"b"}])", R"([{"where":"b"}])"},
      {R"([{"note":"n"}])", "error: missing field `where`"},
      {R"([["a","n","x"]])", "error: invalid length 3, expected fewer elements in array"},
      {R"([{"where":"a"},7])", "error: invalid type: integer `7`, expected struct Location"},
      {"null", "error: invalid type: null, expected a sequence"},
      {R"({"where":"a"})", "error: invalid type: map, expected a sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A tree that is not an array is refused as "expected a sequence".
    EXPECT_EQ(outcome(record_list_from_value(parse(c.text), kLocation), kLocation), c.result);
  }
}

// 18446744073709551615 (2^64−1) fits `count`. 9223372036854775808 (2^63) is one past the i64
// maximum and is refused as an invalid value. `1e1` is reported as `10.0`, and a leading zero
// makes the number itself invalid.
TEST(JsonRecord, ReadsIntegersAndWritesNullableMembersAsNull) {
  const Case text_cases[] = {
      {R"({"days":-3,"count":2})", R"({"days":-3,"count":2,"path":null,"open":null})"},
      {R"({"days":0,"count":18446744073709551615,"path":"p","open":true})",
       R"({"days":0,"count":18446744073709551615,"path":"p","open":true})"},
      {R"({"days":14.0})", "error: invalid type: floating point `14.0`, expected i64 at line 1 column 12"},
      {R"({"days":1e1})", "error: invalid type: floating point `10.0`, expected i64 at line 1 column 11"},
      {R"({"days":"14"})", R"(error: invalid type: string "14", expected i64 at line 1 column 12)"},
      {R"({"days":null})", "error: invalid type: null, expected i64 at line 1 column 12"},
      {R"({"days":9223372036854775808})",
       "error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 27"},
      {R"({"days":1,"count":-1})", "error: invalid value: integer `-1`, expected u64 at line 1 column 20"},
      {R"({"days":1,"count":[]})", "error: invalid type: sequence, expected u64 at line 1 column 19"},
      {R"({"days":01})", "error: invalid number at line 1 column 10"},
  };
  // Text rows carry positions in their errors.
  for (const Case& c : text_cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(outcome(read_record(c.text, kStatus), kStatus), c.result);
  }
  // Same integer rules through the tree, without positions. `[1,2,"p",false]` fills days, count,
  // path and open by position.
  const Case value_cases[] = {
      {R"({"days":-3,"count":2,"path":null})", R"({"days":-3,"count":2,"path":null,"open":null})"},
      {R"({"days":14.0,"count":2})", "error: invalid type: floating point `14.0`, expected i64"},
      {R"({"days":9223372036854775808,"count":2})",
       "error: invalid value: integer `9223372036854775808`, expected i64"},
      {R"([1,2,"p",false])", R"({"days":1,"count":2,"path":"p","open":false})"},
      {R"([1])", "error: invalid length 1, expected struct Status with 4 elements"},
  };
  // Each row is parsed to a tree before being read as a Status.
  for (const Case& c : value_cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(outcome(record_from_value(parse(c.text), kStatus), kStatus), c.result);
  }
}

// Unset members still appear: empty `tags` as `[]` and `stored` as false. `created` set to "" is
// written because it holds a value, while a missing `note` is left out. The tab is escaped as
// `\t`, and the three-byte UTF-8 character is copied unescaped.
TEST(JsonRecordWrite, WritesObjectFormInDeclarationOrder) {
  Item item;
  item.id = "i";
  item.created = "";
  // The first location has no note and the second has one containing an escapable tab, so both
  // write paths are exercised.
  item.locations = {{"w", std::nullopt}, {"v", "tab\there \xE2\x80\x94"}};
  item.backed_up = false;
  EXPECT_EQ(outcome(std::expected<Item, std::string>(item), kItem),
            R"({"id":"i","tags":[],"created":"","locations":[{"where":"w"},{"where":"v","note":"tab\there )"
            "\xE2\x80\x94"
            R"("}],"backedUp":false,"stored":false,"rotation":[]})");
  // An empty list is written as `[]`.
  EXPECT_EQ(write_record_list(std::vector<Location>{}, kLocation), "[]");
  // Reading what was written gives the same record.
  std::string text;
  // Writes without the "error: " wrapper so the text can be read back directly.
  append_record(text, item, kItem);
  auto again = read_record(text, kItem);
  // ASSERT rather than EXPECT, because the lines below dereference `again`.
  ASSERT_TRUE(again.has_value()) << again.error();
  // Only these members are compared because Item has no equality operator and Location does. The
  // note containing an escape must survive both directions.
  EXPECT_EQ(again->locations, item.locations);
  EXPECT_EQ(again->backed_up, item.backed_up);
}

}  // namespace
}  // namespace velkar::json
