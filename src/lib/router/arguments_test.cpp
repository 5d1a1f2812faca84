/*
 * Tests argument decoding on its own, without the router or a vault. The local `decode` parses
 * request text into a `Body`, runs `decode_arguments` with a chosen list and command name, and
 * returns either the filled `Args` or the whole rejection text. The cases cover the integer edge
 * values that are accepted, exact refusal texts, strings passed on unchanged, the password being
 * taken out of the body, EntryInput in object and array form, and the first failing argument
 * ending the request.
 */
#include "lib/router/arguments.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "platform/json/reader.h"

namespace velkar::router {
namespace {

// Decodes `args` (request-body text) with the given kinds, as the command `command` would.
std::expected<Args, std::string> decode(std::string_view command, ArgList kinds, std::string_view args) {
  // A parse failure is recorded but does not stop the test; decoding then runs on a default
  // `json::Value`.
  auto value = json::read_request_body(args);
  EXPECT_TRUE(value.has_value()) << args;
  // The body is built the way the router receives it, as the JSON alternative of the variant.
  Body body(value ? std::move(*value) : json::Value());
  Args decoded;
  if (auto done = decode_arguments(command, kinds, body, decoded); !done)
    return std::unexpected(done.error());
  return decoded;
}

TEST(WithinDays, AcceptsEverySigned64BitInteger) {
  // `-0` reads as 0, both ends of the int64 range pass, and extra keys are ignored. A repeated key
  // keeps its last value: the earlier `"x"` never reaches the decoder, so 30 is decoded.
  const std::pair<std::string_view, std::int64_t> cases[] = {
      {R"({"withinDays":14})", 14},
      {R"({"withinDays":0})", 0},
      {R"({"withinDays":-3})", -3},
      {R"({"withinDays":-0})", 0},
      {R"({"withinDays":9223372036854775807})", std::numeric_limits<std::int64_t>::max()},
      {R"({"withinDays":-9223372036854775808})", std::numeric_limits<std::int64_t>::min()},
      {R"({"withinDays":"x","withinDays":30})", 30},
      {R"({"withinDays":14,"state":"x","app":1})", 14},
  };
  // Structured bindings copy each pair; both members are cheap views and integers.
  for (auto [args, days] : cases) {
    SCOPED_TRACE(args);
    auto decoded = decode("kdbx_expiring", {&kWithinDays}, args);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(decoded->within_days, days);
  }
}

TEST(WithinDays, RefusesEverythingElseWithExactTexts) {
  const std::string prefix = "invalid args `withinDays` for command `kdbx_expiring`: ";
  // `1e1` counts as floating point, reported as `10.0`, even though its value is whole. 2^63 and
  // 2^64−1 are integers, so they get "invalid value" rather than "invalid type". `within_days`
  // does not match `withinDays`, so it is reported as a missing key.
  const std::pair<std::string_view, std::string> cases[] = {
      {R"({"withinDays":14.0})", "invalid type: floating point `14.0`, expected i64"},
      {R"({"withinDays":1e1})", "invalid type: floating point `10.0`, expected i64"},
      {R"({"withinDays":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"withinDays":"14"})", "invalid type: string \"14\", expected i64"},
      {R"({"withinDays":true})", "invalid type: boolean `true`, expected i64"},
      {R"({"withinDays":null})", "invalid type: null, expected i64"},
      {R"({"withinDays":[14]})", "invalid type: sequence, expected i64"},
      {R"({"withinDays":{}})", "invalid type: map, expected i64"},
      {R"({"withinDays":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"withinDays":18446744073709551615})",
       "invalid value: integer `18446744073709551615`, expected i64"},
      {R"({})", "command kdbx_expiring missing required key withinDays"},
      {R"({"within_days":14})", "command kdbx_expiring missing required key withinDays"},
  };
  for (const auto& [args, reason] : cases) {
    SCOPED_TRACE(args);
    auto decoded = decode("kdbx_expiring", {&kWithinDays}, args);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), prefix + reason);
  }
}

TEST(TextArguments, PassTheStringOnUnchanged) {
  auto decoded = decode("kdbx_open", {&kPath, &kMasterPassword},
                        R"({"path":"  Sub Dir//My Vault.KDBX ","masterPassword":"p\u00e4ss \"w\" \\"})");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->path, "  Sub Dir//My Vault.KDBX ");
  EXPECT_EQ(decoded->master_password.view(), "p\xc3\xa4ss \"w\" \\");

  // An empty string is a valid string argument; no length check is made.
  auto empty = decode("kdbx_reveal", {&kEntryUuid}, R"({"entryUuid":""})");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->entry_uuid, "");
}

TEST(TextArguments, MasterPasswordLeavesNoTextInTheBody) {
  // The body is kept outside a helper so that it can still be inspected after `decode_arguments`
  // has consumed it.
  auto value = json::read_request_body(
      R"({"path":"v.kdbx","masterPassword":"a long enough password to be on the heap"})");
  ASSERT_TRUE(value.has_value());
  Body body(std::move(*value));
  Args args;
  ASSERT_TRUE(decode_arguments("kdbx_open", {&kPath, &kMasterPassword}, body, args).has_value());
  EXPECT_EQ(args.master_password.view(), "a long enough password to be on the heap");
  // The member is still present after decoding, but its string is now empty; the password lives
  // only in `args.master_password`.
  EXPECT_EQ(std::get<json::Value>(body).find("masterPassword")->as_string(), "");
}

TEST(InputArgument, TakesWhatTheEntryInputReaderAccepts) {
  // Object form: `status` is not given and comes back as "active", and `value` is held as secret
  // text.
  auto object = decode("kdbx_add_entry", {&kInput}, R"({"input":{"name":"n","type":"t","value":"s3cret"}})");
  ASSERT_TRUE(object.has_value()) << object.error();
  ASSERT_TRUE(object->input.has_value());
  EXPECT_EQ(object->input->name, "n");
  EXPECT_EQ(object->input->status, "active");
  ASSERT_TRUE(object->input->value.has_value());
  EXPECT_EQ(object->input->value->view(), "s3cret");

  // Array form is positional. The first place is null, the second is the name and the third is the
  // type, which is checked here.
  auto array = decode("kdbx_add_entry", {&kInput}, R"({"input":[null,"n","t"]})");
  ASSERT_TRUE(array.has_value()) << array.error();
  EXPECT_EQ(array->input->type, "t");
}

TEST(InputArgument, RefusalsCarryTheReadersText) {
  const std::string prefix = "invalid args `input` for command `kdbx_add_entry`: ";
  // After the common prefix each reason is the reader's own text. The one-element array is
  // reported against the struct's 18 positional elements.
  const std::pair<std::string_view, std::string> cases[] = {
      {R"({})", "command kdbx_add_entry missing required key input"},
      {R"({"input":"x"})", "invalid type: string \"x\", expected struct EntryInput"},
      {R"({"input":{"name":"n"}})", "missing field `type`"},
      {R"({"input":["n"]})", "invalid length 1, expected struct EntryInput with 18 elements"},
      {R"({"input":{"name":"n","type":"t","status":null}})", "invalid type: null, expected a string"},
  };
  for (const auto& [args, reason] : cases) {
    SCOPED_TRACE(args);
    auto decoded = decode("kdbx_add_entry", {&kInput}, args);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), prefix + reason);
  }
}

TEST(DecodingOrder, TheFirstFailingArgumentEndsTheRequest) {
  // Both kinds are listed in the order `kdbx_update_entry` uses, so each case shows which key is
  // checked first.
  const ArgList update = {&kEntryUuid, &kInput};
  const std::pair<std::string_view, std::string> cases[] = {
      {R"({"entryUuid":5,"input":"bad"})",
       "invalid args `entryUuid` for command `kdbx_update_entry`: invalid type: integer `5`, expected a "
       "string"},
      {R"({"input":"bad"})",
       "invalid args `entryUuid` for command `kdbx_update_entry`: command kdbx_update_entry missing required "
       "key "
       "entryUuid"},
      {R"({"entryUuid":"u"})",
       "invalid args `input` for command `kdbx_update_entry`: command kdbx_update_entry missing required key "
       "input"},
      {R"({"entryUuid":"u","input":{"type":"t"}})",
       "invalid args `input` for command `kdbx_update_entry`: missing field `name`"},
  };
  for (const auto& [args, text] : cases) {
    SCOPED_TRACE(args);
    auto decoded = decode("kdbx_update_entry", update, args);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), text);
  }
}

}  // namespace
}  // namespace velkar::router
