/*
 * Checks how found values are named, the exact text of each refusal message, and which inputs each
 * typed reader accepts or refuses. Every value comes from the reader parsing text, so the reader's
 * choice of number kinds is exercised too.
 */
#include "platform/json/typed.h"

#include <gtest/gtest.h>

#include "platform/json/reader.h"

namespace velkar::json {
namespace {

// A text that fails to parse records a test failure and yields null, so that case then fails on
// its message rather than crashing.
Value parse(std::string_view text) {
  auto v = read(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : Value();
}

TEST(JsonTyped, DescribesFoundValues) {
  // Whole numbers written with a fraction or an exponent stay floating and are shown in the
  // writer's layout, e.g. 1e1 as 10.0; string contents keep their escapes.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-3", "integer `-3`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"14.0", "floating point `14.0`"},
      {"1e1", "floating point `10.0`"},
      {"1e20", "floating point `1e20`"},
      {"-2.5e-8", "floating point `-2.5e-8`"},
      {R"("abc")", R"(string "abc")"},
      {R"("14")", R"(string "14")"},
      {R"("a\"b\n")", R"(string "a\"b\n")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (auto [text, described] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(describe(parse(text)), described);
  }
}

TEST(JsonTyped, FormsTheFixedMessages) {
  EXPECT_EQ(invalid_type("string \"14\"", kExpectI64), "invalid type: string \"14\", expected i64");
  EXPECT_EQ(invalid_value("integer `5`", "i64"), "invalid value: integer `5`, expected i64");
  EXPECT_EQ(missing_field("type"), "missing field `type`");
  EXPECT_EQ(duplicate_field("notes"), "duplicate field `notes`");
  EXPECT_EQ(invalid_length(9, "struct SecretEntry with 15 elements"),
            "invalid length 9, expected struct SecretEntry with 15 elements");
  EXPECT_EQ(kTrailingCharacters, "trailing characters");
}

TEST(JsonTyped, ReadsI64) {
  struct Case {
    std::string_view text;
    std::string result;  // the number, or the error
  };
  // Both i64 boundaries are covered. 9223372036854775808 arrives as uint64 and is an invalid
  // value, while integers beyond u64 or below the i64 minimum arrive as floating and so are an
  // invalid type.
  const Case cases[] = {
      {"14", "14"},
      {"-3", "-3"},
      {"0", "0"},
      {"-0", "0"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected i64"},
      {"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected i64"},
      {"-9223372036854775809", "invalid type: floating point `-9.223372036854776e18`, expected i64"},
      {"14.0", "invalid type: floating point `14.0`, expected i64"},
      {"1e1", "invalid type: floating point `10.0`, expected i64"},
      {"1e20", "invalid type: floating point `1e20`, expected i64"},
      {R"("14")", R"(invalid type: string "14", expected i64)"},
      {"true", "invalid type: boolean `true`, expected i64"},
      {"null", "invalid type: null, expected i64"},
      {"[]", "invalid type: sequence, expected i64"},
      {"{}", "invalid type: map, expected i64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto n = read_i64(parse(c.text));
    // Both outcomes reduce to one string, so a single column of expectations covers numbers and
    // errors alike.
    EXPECT_EQ(n ? std::to_string(*n) : n.error(), c.result);
  }
}

TEST(JsonTyped, ReadsU64StringAndBool) {
  EXPECT_EQ(*read_u64(parse("18446744073709551615")), UINT64_MAX);
  // The constructor stores a non-negative signed integer as uint64, so this read goes through the
  // uint64 branch.
  EXPECT_EQ(*read_u64(Value(std::int64_t{7})), 7u);
  EXPECT_EQ(read_u64(parse("-1")).error(), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(read_u64(parse("1.0")).error(), "invalid type: floating point `1.0`, expected u64");

  EXPECT_EQ(*read_string(parse(R"("")")), "");
  EXPECT_EQ(*read_string(parse(R"("p\u00e9")")), "p\xC3\xA9");
  EXPECT_EQ(read_string(parse("5")).error(), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(read_string(parse("null")).error(), "invalid type: null, expected a string");
  EXPECT_EQ(read_string(parse("[\"a\"]")).error(), "invalid type: sequence, expected a string");

  EXPECT_EQ(*read_bool(parse("false")), false);
  // A string spelling true is still a string and is never converted.
  EXPECT_EQ(read_bool(parse(R"("true")")).error(), R"(invalid type: string "true", expected a boolean)");
  EXPECT_EQ(read_bool(parse("1")).error(), "invalid type: integer `1`, expected a boolean");
}

}  // namespace
}  // namespace velkar::json
