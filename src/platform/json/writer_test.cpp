/*
 * Checks the writer's string escaping, its number layout, the compact ordered output of whole
 * values, and the builder's placement of commas and colons.
 */
#include "platform/json/writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace velkar::json {
namespace {

TEST(JsonWrite, EscapesOnlyQuoteBackslashAndControls) {
  // Slash, DEL and multibyte UTF-8 pass through unchanged; only the quote, the backslash and
  // control characters are escaped.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"/", R"("/")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string_view("\0", 1), R"("\u0000")"},
      {"\x01\x0b\x1a\x1f", R"("\u0001\u000b\u001a\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"tab\tand \xE2\x80\x94 dash", "\"tab\\tand \xE2\x80\x94 dash\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {" ", "\" \""},
  };
  for (auto [text, written] : cases) {
    SCOPED_TRACE(written);
    // The leading x shows that append_string adds to the string rather than replacing it.
    std::string out = "x";
    append_string(out, text);
    EXPECT_EQ(out, "x" + std::string(written));
  }
}

TEST(JsonWrite, WritesNumbers) {
  EXPECT_EQ(write(Value(0)), "0");
  EXPECT_EQ(write(Value(-5)), "-5");
  EXPECT_EQ(write(Value(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(write(Value(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
  // A whole double keeps its .0, so reading it back yields a floating value, not an integer.
  EXPECT_EQ(write(Value(14.0)), "14.0");
  EXPECT_EQ(write(Value(0.1)), "0.1");
  EXPECT_EQ(write(Value(1e20)), "1e20");
  EXPECT_EQ(write(Value(1e-7)), "1e-7");
  // The largest finite double and the smallest subnormal double both fall outside the 16-digit
  // window and take exponent form.
  EXPECT_EQ(write(Value(1.7976931348623157e308)), "1.7976931348623157e308");
  EXPECT_EQ(write(Value(5e-324)), "5e-324");
  // Infinity and NaN have no JSON form, so both are written as null.
  EXPECT_EQ(write(Value(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(write(Value(std::numeric_limits<double>::quiet_NaN())), "null");
}

TEST(JsonWrite, WritesValuesCompactlyInOrder) {
  Object members;
  // The repeated name z is kept and written twice, in insertion order.
  members.push_back({"z", Value(true), {}});
  members.push_back({"a", Value(Array{Value(), Value("s"), Value(Object{})}), {}});
  members.push_back({"z", Value(false), {}});
  EXPECT_EQ(write(Value(std::move(members))), R"({"z":true,"a":[null,"s",{}],"z":false})");
  EXPECT_EQ(write(Value(Array{})), "[]");
}

TEST(JsonWrite, BuilderPlacesCommasAndColons) {
  std::string out;
  Writer w(out);
  std::optional<std::string> absent;
  std::optional<std::string> empty = "";
  // The chain mixes nested empty containers inside an array, an absent member_if that leaves no
  // trace, and an empty but present optional string that is still written.
  w.begin_object()
      .member("name", "x")
      .member("count", 3)
      .key("tags")
      .begin_array()
      .string("a")
      .string("b")
      .begin_object()
      .end_object()
      .begin_array()
      .end_array()
      .end_array()
      .member_or_null("note", absent)
      .member_if("gone", absent)
      .member_if("empty", empty)
      .member_or_null("flag", std::optional<bool>(false))
      .key("raw")
      .raw("[1,2]")
      .member("v", Value(Array{Value(1.5)}))
      .end_object();
  EXPECT_EQ(out, R"({"name":"x","count":3,"tags":["a","b",{},[]],"note":null,"empty":"","flag":false,)"
                 R"("raw":[1,2],"v":[1.5]})");
}

}  // namespace
}  // namespace velkar::json
