/*
 * Tests `entry_input_from_value`, the two list readers and `entry_input_arg` by parsing JSON text
 * with `json::read_request_body` and comparing each result as one string. `outcome` turns a read
 * into either `describe`'s text of every member or "error: " plus the reader's message, so each
 * table row states a whole read or a whole refusal. The tables cover the object form with its
 * defaults, the array form by position, refusals and the order in which they are found, the list
 * readers alone, the wrapping in the argument error, and that reading secrets leaves the parsed
 * request unchanged.
 */
#include "kdbx/entry_input.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace velkar::kdbx {
namespace {

// Copies a secret member out as plain text so that `describe` can write it like any other optional
// text; an absent secret stays absent and is written as null.
std::optional<std::string> shown(const std::optional<secret::SecretText>& text) {
  if (!text) return std::nullopt;
  return std::string(text->view());
}

// Every member of the input, absent ones as null, so that a table can state a whole read at once.
std::string describe(const EntryInput& input) {
  // Members are written in `EntryInput`'s declaration order, not in the order of the input text,
  // so every expected string in the tables follows this order whatever order the request used.
  std::string out;
  json::Writer w(out);
  w.begin_object().member_or_null("id", input.id).member("name", input.name).member("type", input.type);
  w.member("provider", input.provider).key("projects").begin_array();
  for (const auto& p : input.projects) w.string(p);
  w.end_array().member("service", input.service).member("status", input.status);
  w.member_or_null("createdAt", input.createdAt).member_or_null("expiresAt", input.expiresAt);
  // The lists go through `json_write_location_list` and `json_write_rotation_list` and are
  // inserted raw, so expected lists show the record forms of record_types.h: a location sent as
  // {"where":"w","note":null} comes back as {"where":"w"}.
  w.key("locations").raw(json_write_location_list(input.locations));
  w.member_or_null("fingerprint", input.fingerprint).member_or_null("kdbxRef", input.kdbxRef);
  w.key("rotation").raw(json_write_rotation_list(input.rotation));
  w.member_or_null("backedUp", input.backedUp).member_or_null("notes", input.notes);
  w.member_or_null("value", shown(input.value)).member_or_null("attachmentName", input.attachmentName);
  w.member_or_null("attachmentBase64", shown(input.attachmentBase64)).end_object();
  return out;
}

// A malformed table string gives "bad test JSON: …" rather than a crash, so a typo in a case shows
// up as a mismatch naming the parse error.
std::string outcome(std::string_view request_json) {
  auto value = json::read_request_body(request_json);
  if (!value) return "bad test JSON: " + value.error().text();
  auto input = entry_input_from_value(*value);
  return input ? describe(*input) : "error: " + input.error();
}

struct Case {
  std::string_view input;
  std::string_view expected;
};

// What {"name":"n","type":"t"} reads as: the two required texts, provider and service empty,
// status "active", every list empty and every optional member null.
constexpr std::string_view kDefaults =
    R"({"id":null,"name":"n","type":"t","provider":"","projects":[],"service":"","status":"active",)"
    R"("createdAt":null,"expiresAt":null,"locations":[],"fingerprint":null,"kdbxRef":null,"rotation":[],)"
    R"("backedUp":null,"notes":null,"value":null,"attachmentName":null,"attachmentBase64":null})";

TEST(EntryInputFromValue, ObjectFormWithDefaults) {
  // In the last case the location ["w2","n2"] is read by position as where then note, the rotation
  // element comes back as date before reason although it was sent reason first, and notes, value
  // and attachmentName sent as "" stay empty texts rather than becoming absent.
  const Case cases[] = {
      {R"({"name":"n","type":"t"})", kDefaults},
      // Null is absent for the optional members.
      {R"({"name":"n","type":"t","id":null,"createdAt":null,"expiresAt":null,"fingerprint":null,"kdbxRef":null,)"
       R"("backedUp":null,"notes":null,"value":null,"attachmentName":null,"attachmentBase64":null})",
       kDefaults},
      // Members that EntryInput does not have (an EntryView sent back, say) are passed over.
      {R"({"uuid":"u","hasValue":true,"hasAttachment":{"x":[1]},"Name":5,"name":"n","type":"t"})", kDefaults},
      // Texts are kept exactly: the empty status stays empty, "-" stays "-".
      {R"({"name":"","type":"","status":"","provider":"-","service":" s "})",
       R"({"id":null,"name":"","type":"","provider":"-","projects":[],"service":" s ","status":"",)"
       R"("createdAt":null,"expiresAt":null,"locations":[],"fingerprint":null,"kdbxRef":null,"rotation":[],)"
       R"("backedUp":null,"notes":null,"value":null,"attachmentName":null,"attachmentBase64":null})"},
      {R"({"id":"x","name":"n","type":"t","provider":"p","projects":["a","b"],"service":"s","status":"s2",)"
       R"("createdAt":"c","expiresAt":"e","locations":[{"where":"w","note":null},["w2","n2"]],"fingerprint":"f",)"
       R"("kdbxRef":"k","rotation":[{"reason":"r","date":"d"}],"backedUp":false,"notes":"","value":"",)"
       R"("attachmentName":"","attachmentBase64":"aGk="})",
       R"({"id":"x","name":"n","type":"t","provider":"p","projects":["a","b"],"service":"s","status":"s2",)"
       R"("createdAt":"c","expiresAt":"e","locations":[{"where":"w"},{"where":"w2","note":"n2"}],)"
       R"("fingerprint":"f","kdbxRef":"k","rotation":[{"date":"d","reason":"r"}],"backedUp":false,"notes":"",)"
       R"("value":"","attachmentName":"","attachmentBase64":"aGk="})"},
  };
  for (const auto& c : cases) {
    // The trace names the input of the failing row, since all rows share one `EXPECT_EQ`.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(outcome(c.input), c.expected);
  }
}

TEST(EntryInputFromValue, ArrayFormByPosition) {
  // Position 0 is id, 1 name, 2 type. The number in a short-array message is not always the
  // array's size: [] reports length 1, the same as [null]. [null,"n","t",null] fails because
  // position 3 is provider, which refuses null, and a string at position 4 fails because that
  // position is the projects list.
  const Case cases[] = {
      {R"([null,"n","t"])", kDefaults},
      {R"(["x","n","t","p",["a"],"s","st","c","e",[["w"]],"f","k",[["d","r"]],true,"no","v","an","aGk="])",
       R"({"id":"x","name":"n","type":"t","provider":"p","projects":["a"],"service":"s","status":"st",)"
       R"("createdAt":"c","expiresAt":"e","locations":[{"where":"w"}],"fingerprint":"f","kdbxRef":"k",)"
       R"("rotation":[{"date":"d","reason":"r"}],"backedUp":true,"notes":"no","value":"v","attachmentName":"an",)"
       R"("attachmentBase64":"aGk="})"},
      {"[]", "error: invalid length 1, expected struct EntryInput with 18 elements"},
      {"[null]", "error: invalid length 1, expected struct EntryInput with 18 elements"},
      {R"([null,"n"])", "error: invalid length 2, expected struct EntryInput with 18 elements"},
      {R"([null,"n","t",null])", "error: invalid type: null, expected a string"},
      {R"([null,"n","t","","",""])", R"(error: invalid type: string "", expected a sequence)"},
      {R"([null,"n","t","p",[],"s","st",null,null,[],null,null,[],null,null,null,null,null,null])",
       "error: invalid length 19, expected fewer elements in array"},
      {R"([5,"n","t"])", "error: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(outcome(c.input), c.expected);
  }
}

TEST(EntryInputFromValue, RefusalsAndTheirOrder) {
  // {"type":5,"backedUp":"x","name":"n"}: backedUp sorts before type by byte, so its refusal is
  // reported although type comes first in the text. {"type":5} shows a refused member beats the
  // missing-name check. "Type" matches no member because names are compared exactly, so type is
  // still missing.
  const Case cases[] = {
      {"null", "error: invalid type: null, expected struct EntryInput"},
      {R"("x")", R"(error: invalid type: string "x", expected struct EntryInput)"},
      {"5", "error: invalid type: integer `5`, expected struct EntryInput"},
      {"true", "error: invalid type: boolean `true`, expected struct EntryInput"},
      {"{}", "error: missing field `name`"},
      {R"({"name":"n"})", "error: missing field `type`"},
      {R"({"type":"t"})", "error: missing field `name`"},
      // A present null is refused where the member takes a default.
      {R"({"name":"n","type":"t","provider":null})", "error: invalid type: null, expected a string"},
      {R"({"name":"n","type":"t","service":null})", "error: invalid type: null, expected a string"},
      {R"({"name":"n","type":"t","status":null})", "error: invalid type: null, expected a string"},
      {R"({"name":"n","type":"t","projects":null})", "error: invalid type: null, expected a sequence"},
      {R"({"name":"n","type":"t","locations":null})", "error: invalid type: null, expected a sequence"},
      {R"({"name":"n","type":"t","rotation":null})", "error: invalid type: null, expected a sequence"},
      {R"({"name":null,"type":"t"})", "error: invalid type: null, expected a string"},
      {R"({"name":"n","type":"t","projects":["a",2]})",
       "error: invalid type: integer `2`, expected a string"},
      {R"({"name":"n","type":"t","backedUp":"true"})",
       R"(error: invalid type: string "true", expected a boolean)"},
      {R"({"name":"n","type":"t","backedUp":1})", "error: invalid type: integer `1`, expected a boolean"},
      {R"({"name":"n","type":"t","value":7})", "error: invalid type: integer `7`, expected a string"},
      {R"({"name":"n","type":"t","attachmentBase64":[]})",
       "error: invalid type: sequence, expected a string"},
      // Members are visited in ascending byte order: backedUp before type, attachmentBase64 before
      // attachmentName, and a refused member comes before the missing-member check.
      {R"({"type":5,"backedUp":"x","name":"n"})", R"(error: invalid type: string "x", expected a boolean)"},
      {R"({"attachmentName":1,"attachmentBase64":2,"name":"n","type":"t"})",
       "error: invalid type: integer `2`, expected a string"},
      {R"({"type":5})", "error: invalid type: integer `5`, expected a string"},
      {R"({"Type":"t","name":"n"})", "error: missing field `type`"},
      // Elements of the lists.
      {R"({"name":"n","type":"t","locations":[{"where":"a","note":null},{"note":"n"}]})",
       "error: missing field `where`"},
      {R"({"name":"n","type":"t","locations":[["a","b","c"]]})",
       "error: invalid length 3, expected fewer elements in array"},
      {R"({"name":"n","type":"t","locations":[[]]})",
       "error: invalid length 0, expected struct SecretLocation with 2 elements"},
      {R"({"name":"n","type":"t","locations":["w"]})",
       R"(error: invalid type: string "w", expected struct SecretLocation)"},
      {R"({"name":"n","type":"t","rotation":[["d"]]})",
       "error: invalid length 1, expected struct RotationRecord with 2 elements"},
      {R"({"name":"n","type":"t","rotation":[{"reason":5,"date":6}]})",
       "error: invalid type: integer `6`, expected a string"},
  };
  for (const auto& c : cases) {
    // The trace names the input of the failing row.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(outcome(c.input), c.expected);
  }
}

TEST(EntryInputFromValue, ListReadersOnTheirOwn) {
  // Both lambdas dereference the parse result without checking it, so every text passed here must
  // be valid JSON.
  auto locations = [](std::string_view text) -> std::string {
    auto read = secret_locations_from_value(*json::read_request_body(text));
    return read ? json_write_location_list(*read) : "error: " + read.error();
  };
  auto rotation = [](std::string_view text) -> std::string {
    auto read = rotation_records_from_value(*json::read_request_body(text));
    return read ? json_write_rotation_list(*read) : "error: " + read.error();
  };
  EXPECT_EQ(locations("[]"), "[]");
  // The unknown member "x" is passed over, and ["b",null] reads as a location whose note is
  // absent, so neither leaves a trace in the written list.
  EXPECT_EQ(locations(R"([{"where":"a","x":1},["b",null]])"), R"([{"where":"a"},{"where":"b"}])");
  EXPECT_EQ(locations("null"), "error: invalid type: null, expected a sequence");
  EXPECT_EQ(locations("{}"), "error: invalid type: map, expected a sequence");
  // Both members have the wrong kind, yet note's error is reported, because "note" sorts before
  // "where".
  EXPECT_EQ(locations(R"([{"where":1,"note":2}])"), "error: invalid type: integer `2`, expected a string");
  EXPECT_EQ(rotation(R"([["d","r"]])"), R"([{"date":"d","reason":"r"}])");
  EXPECT_EQ(rotation(R"([["d","r","x"]])"), "error: invalid length 3, expected fewer elements in array");
  EXPECT_EQ(rotation(R"([{"date":"d"}])"), "error: missing field `reason`");
}

TEST(EntryInputArg, WrapsTheReasonInTheArgumentError) {
  // A successful read is shown as "ok " plus the name, enough to tell which member of the
  // arguments was read.
  auto arg = [](std::string_view command, std::string_view body) -> std::string {
    auto input = entry_input_arg(command, *json::read_request_body(body));
    return input ? "ok " + input->name : input.error();
  };
  EXPECT_EQ(arg("kdbx_add_entry", R"({"input":{"name":"n"}})"),
            "invalid args `input` for command `kdbx_add_entry`: missing field `type`");
  EXPECT_EQ(
      arg("kdbx_add_entry", "{}"),
      "invalid args `input` for command `kdbx_add_entry`: command kdbx_add_entry missing required key input");
  // An array as the arguments is not an object, so it gets the same missing-key message as "{}".
  EXPECT_EQ(arg("kdbx_update_entry", "[1]"),
            "invalid args `input` for command `kdbx_update_entry`: command kdbx_update_entry missing "
            "required key input");
  // A present null input does reach the reader, and its own message is wrapped, unlike an absent
  // input.
  EXPECT_EQ(
      arg("kdbx_add_entry", R"({"input":null})"),
      "invalid args `input` for command `kdbx_add_entry`: invalid type: null, expected struct EntryInput");
  // "Input" differs from "input" only in case and is passed over, so the lower-case member is the
  // one read, giving "ok n".
  EXPECT_EQ(arg("kdbx_add_entry", R"({"Input":{"name":"a","type":"t"},"input":{"name":"n","type":"t"}})"),
            "ok n");
}

TEST(EntryInputFromValue, SecretsAreCopiedOutLeavingTheRequestAsItWas) {
  // `before` is a copy of the whole parsed request taken before the read. Comparing it afterwards
  // checks that the secret texts are copied into `SecretText` and not moved out of the request
  // value.
  auto request =
      json::read_request_body(R"({"name":"n","type":"t","value":"s3cret","attachmentBase64":"aGk="})");
  ASSERT_TRUE(request);
  const json::Value before = *request;
  auto input = entry_input_from_value(*request);
  ASSERT_TRUE(input) << input.error();
  EXPECT_EQ(input->value->view(), "s3cret");
  EXPECT_EQ(input->attachmentBase64->view(), "aGk=");
  EXPECT_EQ(*request, before);
}

}  // namespace
}  // namespace velkar::kdbx
