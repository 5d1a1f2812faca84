/*
 * Checks the JSON reader against fixed texts: each malformed text must fail with an exact message
 * and position, and each well-formed one must give the expected kind, decoded string, member order
 * or position. Numbers and objects are checked by writing the result back with `write`, so the
 * writer's compact form is part of what these tests expect. Separate tests cover the nesting
 * bound, the request-body form that keeps a repeated name's last value, and visiting every string
 * of a value so it can be overwritten in place.
 */
#include "platform/json/reader.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/json/writer.h"

namespace velkar::json {
namespace {

// One refusal case: `name` labels any failure through SCOPED_TRACE, and `error` must match
// `Error::text()` exactly, with message and position compared together.
struct Case {
  std::string_view name;
  std::string text;
  std::string error;  // the full "MESSAGE at line L column C"
};

TEST(JsonRead, RefusesMalformedTextWithPosition) {
  const Case cases[] = {
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
      {"only whitespace", " \n ", "EOF while parsing a value at line 2 column 1"},
      {"byte order mark", "\xEF\xBB\xBF{}", "byte order mark is not allowed at line 1 column 1"},
      {"trailing value", "{} {}", "trailing characters at line 1 column 4"},
      {"trailing comma after value", "[1],", "trailing characters at line 1 column 4"},
      {"trailing on later line", "1\r\n x", "trailing characters at line 2 column 2"},
      {"form feed is not whitespace", "\f1", "expected value at line 1 column 1"},
      {"non-breaking space",
       "\xC2\xA0"
       "1",
       "expected value at line 1 column 1"},
      {"bare word", "nul", "EOF while parsing a value at line 1 column 3"},
      {"wrong literal", "trUe", "expected ident at line 1 column 3"},
      {"leading zero", "01", "invalid number at line 1 column 2"},
      {"negative leading zero", "-01", "invalid number at line 1 column 3"},
      {"plus sign", "+1", "expected value at line 1 column 1"},
      {"lone minus", "-", "EOF while parsing a value at line 1 column 1"},
      {"minus letter", "-x", "invalid number at line 1 column 2"},
      {"fraction without digits", "1.e5", "invalid number at line 1 column 3"},
      {"exponent without digits", "1e+", "EOF while parsing a value at line 1 column 3"},
      {"exponent letter", "1ex", "invalid number at line 1 column 3"},
      {"leading dot", ".5", "expected value at line 1 column 1"},
      {"too large", "1e400", "number out of range at line 1 column 5"},
      {"open string", "\"abc", "EOF while parsing a string at line 1 column 4"},
      {"raw tab in string", "\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"raw newline in string", "[\"a\nb\"]",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {"bad escape", "\"\\x\"", "invalid escape at line 1 column 3"},
      {"short unicode escape", "\"\\u12\"", "invalid escape at line 1 column 6"},
      {"lone high surrogate", "\"\\uD800\"",
       "unexpected end of hex escape: lone leading surrogate at line 1 column 7"},
      {"high surrogate then letter", "\"\\uD800x\"",
       "unexpected end of hex escape: lone leading surrogate at line 1 column 7"},
      {"high surrogate then non-low", "\"\\uD800\\u0041\"",
       "lone leading surrogate in hex escape at line 1 column 13"},
      {"lone low surrogate", "\"\\uDC00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
      {"invalid UTF-8 lead", "\"\xFF\"", "invalid UTF-8 at line 1 column 2"},
      {"UTF-8 continuation alone", "\"\x80\"", "invalid UTF-8 at line 1 column 2"},
      {"overlong UTF-8", "\"\xC0\xAF\"", "invalid UTF-8 at line 1 column 2"},
      {"overlong three bytes", "\"\xE0\x80\xAF\"", "invalid UTF-8 at line 1 column 3"},
      {"encoded surrogate", "\"\xED\xA0\x80\"", "invalid UTF-8 at line 1 column 3"},
      {"above U+10FFFF", "\"\xF4\x90\x80\x80\"", "invalid UTF-8 at line 1 column 3"},
      {"truncated UTF-8", "\"\xE2\x82\"", "invalid UTF-8 at line 1 column 4"},
      {"missing colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"number as key", "{1:2}", "key must be a string at line 1 column 2"},
      {"missing comma in object", "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"missing comma in array", "[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"trailing comma in array", "[1,]", "trailing comma at line 1 column 4"},
      {"trailing comma in object", "{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"open array", "[1,\n2", "EOF while parsing a list at line 2 column 1"},
      {"open object", "{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"missing value", "{\"a\":}", "expected value at line 1 column 6"},
      {"single quotes", "['a']", "expected value at line 1 column 2"},
      {"comment", "[1]//", "trailing characters at line 1 column 4"},
      {"NaN", "NaN", "expected value at line 1 column 1"},
      {"NUL byte before value", std::string("\0 1", 3), "expected value at line 1 column 1"},
  };
  // ASSERT_FALSE ends the whole test at the first case that parses, so `error()` is never called
  // on an expected that holds a value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = read(c.text);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().text(), c.error);
  }
}

TEST(JsonRead, BoundsNestingDepth) {
  // Exactly kMaxDepth nested arrays is the deepest text that is accepted.
  std::string ok = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_TRUE(read(ok).has_value());
  std::string deep = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
  auto v = read(deep);
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().text(), "recursion limit exceeded at line 1 column 513");
  // A hostile text far deeper than the bound fails the same way instead of exhausting the stack.
  std::string hostile(1'000'000, '[');
  // The text is unterminated, so only the message is compared. The depth error must come before
  // any EOF error, which would otherwise follow a million levels.
  EXPECT_EQ(read(hostile).error().message, "recursion limit exceeded");
  std::string objects;
  // Each "{\"a\":" opens an object whose member value is the next object, so depth also grows
  // through objects; 100000 levels pass the bound long before the text runs out.
  for (int i = 0; i < 100'000; ++i) objects += "{\"a\":";
  EXPECT_EQ(read(objects).error().message, "recursion limit exceeded");
}

// Plain integers become uint64 when non-negative and int64 when negative. Anything with '.' or an
// exponent becomes floating, and integers outside both ranges fall back to floating. `written` is
// what `write` gives back, so -0 comes out as 0 while -0.0 keeps its sign.
TEST(JsonRead, NumberKinds) {
  struct NumberCase {
    std::string_view text;
    Kind kind;
    std::string written;
  };
  // Underflow is not an error: 1e-400 and the long fraction with e-300 read as zero with their
  // sign kept, whereas 1e400 in the refusal cases is out of range.
  const NumberCase cases[] = {
      {"0", Kind::uint64, "0"},
      {"-0", Kind::uint64, "0"},  // zero is never negative
      {"14", Kind::uint64, "14"},
      {"-3", Kind::int64, "-3"},
      {"14.0", Kind::floating, "14.0"},
      {"1e1", Kind::floating, "10.0"},
      {"1E1", Kind::floating, "10.0"},
      {"-0.0", Kind::floating, "-0.0"},
      {"0.5", Kind::floating, "0.5"},
      {"1.5e-7", Kind::floating, "1.5e-7"},
      {"1e20", Kind::floating, "1e20"},
      {"9223372036854775807", Kind::uint64, "9223372036854775807"},
      {"9223372036854775808", Kind::uint64, "9223372036854775808"},
      {"18446744073709551615", Kind::uint64, "18446744073709551615"},
      {"18446744073709551616", Kind::floating, "1.8446744073709552e19"},
      {"-9223372036854775808", Kind::int64, "-9223372036854775808"},
      {"-9223372036854775809", Kind::floating, "-9.223372036854776e18"},
      {"1e-400", Kind::floating, "0.0"},
      {"-1e-400", Kind::floating, "-0.0"},
      {"0.000000000000000000000000000000000000000000000000000000000000000001e-300", Kind::floating, "0.0"},
      {"123456789012.0", Kind::floating, "123456789012.0"},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = read(c.text);
    ASSERT_TRUE(v.has_value()) << v.error().text();
    EXPECT_EQ(v->kind(), c.kind);
    EXPECT_EQ(write(*v), c.written);
  }
  // The two integer extremes come back exactly through the typed accessors, not only in the
  // written text.
  EXPECT_EQ(read("-9223372036854775808")->as_int64(), INT64_MIN);
  EXPECT_EQ(read("18446744073709551615")->as_uint64(), UINT64_MAX);
}

TEST(JsonRead, DecodesEscapesAndUtf8) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"("")", ""},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\u0000")", std::string_view("\0", 1)},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
      {"\"\xF0\x9F\x98\x80 \xE2\x80\x94 \x7F\"", "\xF0\x9F\x98\x80 \xE2\x80\x94 \x7F"},
      {R"("a\nb\u0001c")",
       "a\nb\x01"
       "c"},
  };
  for (auto [text, decoded] : cases) {
    SCOPED_TRACE(text);
    auto v = read(text);
    ASSERT_TRUE(v.has_value()) << v.error().text();
    EXPECT_EQ(v->as_string(), decoded);
  }
}

TEST(JsonRead, KeepsMembersInOrderWithRepeats) {
  // The document form keeps all four members in text order, including the repeated "b" and the
  // empty name. Writing drops the surrounding whitespace and the spaces after commas.
  auto v = read(R"( {"b":1, "a":[true,false,null], "b":"x", "":{}} )");
  ASSERT_TRUE(v.has_value());
  const Object& o = v->as_object();
  ASSERT_EQ(o.size(), 4u);
  EXPECT_EQ(o[0].name, "b");
  EXPECT_EQ(o[1].name, "a");
  EXPECT_EQ(o[2].name, "b");
  EXPECT_EQ(o[3].name, "");
  EXPECT_EQ(o[2].value.as_string(), "x");
  EXPECT_EQ(*v->find("b"), Value("x"));  // the last one
  EXPECT_EQ(v->find("c"), nullptr);
  EXPECT_EQ(write(*v), R"({"b":1,"a":[true,false,null],"b":"x","":{}})");
}

TEST(JsonRead, RecordsWhereValuesAndNamesEnd) {
  auto v = read("{\n  \"name\": \"abc\",\n  \"n\": [1, 22]\n}");
  ASSERT_TRUE(v.has_value());
  const Object& o = v->as_object();
  EXPECT_EQ(o[0].name_position, (Position{2, 8}));
  EXPECT_EQ(o[0].value.position(), (Position{2, 15}));
  EXPECT_EQ(o[1].name_position, (Position{3, 5}));
  EXPECT_EQ(o[1].value.position(), (Position{3, 14}));
  EXPECT_EQ(o[1].value.as_array()[1].position(), (Position{3, 13}));
  EXPECT_EQ(v->position(), (Position{4, 1}));
  // A value built in code rather than read has position {0, 0}.
  EXPECT_EQ(Value(1).position(), (Position{0, 0}));
}

TEST(JsonRead, RequestBodyKeepsLastValueOfRepeatedName) {
  // "a" occurs three times and keeps only "last", placed where "a" first stood. Nested objects are
  // reduced as well, and the array value of the middle "a" is dropped whole.
  auto v = read_request_body(R"({"a":1,"b":{"x":1,"x":2},"a":[{"y":0,"y":null}],"c":3,"a":"last"})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(write(*v), R"({"a":"last","b":{"x":2},"c":3})");
  auto nested = read_request_body(R"({"a":[{"y":0,"y":null}],"a":[{"z":1,"z":2}]})");
  ASSERT_TRUE(nested.has_value());
  EXPECT_EQ(write(*nested), R"({"a":[{"z":2}]})");
  auto in_array = read_request_body(R"([{"k":1,"k":2},{"k":3}])");
  EXPECT_EQ(write(*in_array), R"([{"k":2},{"k":3}])");
  // Converting a value already read in document form gives the same.
  auto doc = read(R"({"a":1,"a":2})");
  keep_last_members(*doc);
  EXPECT_EQ(write(*doc), R"({"a":2})");
  // Errors are the same as from `read`: the text ends early, so the position is its last
  // character, the comma at column 3.
  EXPECT_EQ(read_request_body("[1,").error().text(), "EOF while parsing a list at line 1 column 3");

  // A large object takes the hashed path; the result is the same.
  std::string big = "{";
  // Names cycle through k0..k39 over 100 members, so each name repeats. k39 last occurs at i = 79
  // and k0 is finally set to "end", leaving 40 members in first-occurrence order.
  for (int i = 0; i < 100; ++i) big += "\"k" + std::to_string(i % 40) + "\":" + std::to_string(i) + ",";
  big += "\"k0\":\"end\"}";
  auto many = read_request_body(big);
  ASSERT_TRUE(many.has_value());
  ASSERT_EQ(many->as_object().size(), 40u);
  EXPECT_EQ(many->as_object()[0].name, "k0");
  EXPECT_EQ(many->as_object()[0].value, Value("end"));
  EXPECT_EQ(many->as_object()[39].name, "k39");
  EXPECT_EQ(many->as_object()[39].value, Value(79));
}

TEST(JsonValue, VisitsEveryStringForWiping) {
  // `for_each_string` visits member names as well as string values, in document order, and skips
  // non-strings, so "n":1 adds only its name.
  auto v = read(R"({"masterPassword":"hunter2","input":{"value":"s3cr3t","list":["a",{"b":"c"}]},"n":1})");
  ASSERT_TRUE(v.has_value());
  std::string seen;
  for_each_string(*v, [&](std::string& s) {
    seen += s + "|";
    s.assign(s.size(), '\0');
  });
  EXPECT_EQ(seen, "masterPassword|hunter2|input|value|s3cr3t|list|a|b|c|n|");
  EXPECT_EQ(v->find("masterPassword"), nullptr);  // the names were overwritten too
  // Overwriting keeps each string's length: the 7-character value becomes 7 NUL bytes.
  EXPECT_EQ(v->as_object()[0].value.as_string(), std::string(7, '\0'));
}

}  // namespace
}  // namespace velkar::json
