// Writing JSON text: compact (no whitespace at all), members in the order given.
//
// Strings are escaped minimally: the quotation mark and the backslash get a backslash; of the control
// characters U+0000 to U+001F, backspace, tab, line feed, form feed and carriage return become \b \t \n
// \f \r and every other one \u00xx with lower-case hex digits; every other byte, including "/", U+007F and
// all non-ASCII UTF-8, is copied unchanged. The writer does not check that strings are valid UTF-8.
//
// Numbers: integers in decimal; a double as the shortest digits that read back to it, in fixed notation
// while the decimal point stays within 16 digits of them and ".0" when whole (14.0, 10.0, 0.001), else in
// exponent form without "+" or leading zeros (1e20, 1.5e-7); a non-finite double is written as null.
//
// Everything appends to a caller's `std::string` and allocates nothing else, so a caller that writes many
// records into one output (a list of 10,000 entry views) pays only for that string's growth.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/value.h"

namespace velkar::json {

// Low-level appenders.
void append_string(std::string& out, std::string_view text);  // quoted and escaped
void append_int(std::string& out, std::int64_t n);
void append_uint(std::string& out, std::uint64_t n);
void append_double(std::string& out, double d);
inline void append_bool(std::string& out, bool b) {
  out += b ? "true" : "false";
}
inline void append_null(std::string& out) {
  out += "null";
}
void append_value(std::string& out, const Value& value);

// The whole value as one compact text.
[[nodiscard]] std::string write(const Value& value);

// A builder for hand-made output that places the commas and colons itself:
//
//   std::string out;
//   json::Writer w(out);
//   w.begin_object().member("name", "x").member("count", 3).key("tags").begin_array();
//   for (auto& t : tags) w.string(t);
//   w.end_array().member_or_null("note", note).end_object();   //
//   {"name":"x","count":3,"tags":[...],"note":null}
//
// Nesting is bounded by 64 levels (asserted); misuse (a value in an object without a key) asserts.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);  // the next value is this member's

  Writer& null();
  Writer& boolean(bool b);
  Writer& integer(std::int64_t n);
  Writer& unsigned_integer(std::uint64_t n);
  Writer& number(double d);
  Writer& string(std::string_view text);
  Writer& value(const Value& v);
  Writer& raw(std::string_view json_text);  // already written JSON, copied as it is

  // key + value in one call.
  Writer& member(std::string_view name, std::string_view text) { return key(name).string(text); }
  Writer& member(std::string_view name, const char* text) { return key(name).string(text); }
  Writer& member(std::string_view name, const std::string& text) { return key(name).string(text); }
  Writer& member(std::string_view name, bool b) { return key(name).boolean(b); }
  Writer& member(std::string_view name, std::int64_t n) { return key(name).integer(n); }
  Writer& member(std::string_view name, int n) { return key(name).integer(n); }
  Writer& member(std::string_view name, std::uint64_t n) { return key(name).unsigned_integer(n); }
  Writer& member(std::string_view name, double d) { return key(name).number(d); }
  Writer& member(std::string_view name, const Value& v) { return key(name).value(v); }
  // An absent optional as null (the vault's views) ...
  Writer& member_or_null(std::string_view name, const std::optional<std::string>& text);
  Writer& member_or_null(std::string_view name, const std::optional<bool>& b);
  Writer& member_or_null(std::string_view name, std::nullopt_t) { return key(name).null(); }
  // ... or left out entirely (the inventory record forms).
  Writer& member_if(std::string_view name, const std::optional<std::string>& text);
  Writer& member_if(std::string_view name, const std::optional<bool>& b);

  std::string& out() { return out_; }

 private:
  void before_value();

  std::string& out_;
  std::uint64_t has_items_ = 0;  // bit d: the container at depth d already holds an item
  std::uint64_t in_object_ = 0;  // bit d: the container at depth d is an object
  int depth_ = 0;
  bool after_key_ = false;
};

}  // namespace velkar::json
