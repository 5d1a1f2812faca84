/*
 * Turns values and step-by-step builder calls into compact JSON text, always appending to a
 * caller's string. The free appenders each write one scalar or string, and `append_value_at`
 * recurses through arrays and objects using them. `Writer` emits the same pieces but keeps one bit
 * per nesting depth for "is an object" and "already holds an item", which lets it place commas and
 * colons. Its calls must come in document order: `key` before each member's value, and every begin
 * matched by its end.
 */
#include "platform/json/writer.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/json/typed.h"

namespace velkar::json {
namespace {

// 0: copy as it is; otherwise the letter of a short escape, or 'u' for \u00xx.
constexpr std::array<char, 256> kEscape = [] {
  // The table starts zero-filled, so every byte not set below is copied; the whole control range
  // gets 'u', and then the five short escapes overwrite their entries.
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}();

}  // namespace

void append_string(std::string& out, std::string_view text) {
  out.push_back('"');
  // `run` marks the start of pending bytes that need no escape. They are flushed in one append
  // before each escape and once at the end, e.g. a, line feed, b gives a, then backslash-n, then
  // b.
  const char* run = text.data();
  const char* end = text.data() + text.size();
  for (const char* p = run; p != end; ++p) {
    char e = kEscape[static_cast<unsigned char>(*p)];
    if (e == 0) continue;
    out.append(run, p);
    if (e == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      unsigned char c = static_cast<unsigned char>(*p);
      const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(esc, 6);
    } else {
      const char esc[2] = {'\\', e};
      out.append(esc, 2);
    }
    run = p + 1;
  }
  out.append(run, end);
  out.push_back('"');
}

void append_int(std::string& out, std::int64_t n) {
  // 24 bytes hold the longest decimal of either width: 20 characters for the int64 minimum with
  // its sign, and 20 digits for the uint64 maximum.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

void append_uint(std::string& out, std::uint64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

void append_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // The shortest digits that read back to `d`, then laid out as fixed notation while the decimal point
  // stays within 16 digits of them (and "0.0000d" at most), else as d.ddde±x without "+" or leading zeros.
  char sci[40];
  // Scientific to_chars without a precision gives the shortest digits that round-trip, e.g. 14.0
  // as 1.4e+01 and 0.0 as 0e+00 (which ends up as 0.0).
  char* sci_end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
  const char* p = sci;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[24];
  int length = 0;
  for (; p < sci_end && *p != 'e'; ++p)
    if (*p != '.') digits[length++] = *p;
  int exponent = 0;
  // Skips the 'e' and any '+', which from_chars does not accept; a '-' is left for from_chars to
  // read.
  std::from_chars(p + 1 + (p[1] == '+'), sci_end, exponent);
  // E.g. 14.0 has digits 14, exponent 1 and point 2, so it is written as 14 then .0. For 1.5,
  // point 1 splits 15 into 1.5. For 1e20, point 21 is past 16, so it takes exponent form.
  const int point = exponent + 1;  // digits before the decimal point
  if (point > 0 && point <= 16) {
    if (length <= point) {
      out.append(digits, static_cast<std::size_t>(length));
      out.append(static_cast<std::size_t>(point - length), '0');
      out += ".0";
    } else {
      out.append(digits, static_cast<std::size_t>(point));
      out.push_back('.');
      out.append(digits + point, static_cast<std::size_t>(length - point));
    }
  } else if (point > -5 && point <= 0) {
    // Small magnitudes: 0.001 has exponent -3 and point -2, so it is written as 0. then two zeros
    // then 1. 1e-7 has point -6 and falls to exponent form.
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits, static_cast<std::size_t>(length));
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits + 1, static_cast<std::size_t>(length - 1));
    }
    out.push_back('e');
    append_int(out, exponent);
  }
}

namespace {

// Object members are written in stored order, repeated names included, and each name is escaped
// like any other string.
void append_value_at(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::null:
      out += "null";
      return;
    case Kind::boolean:
      append_bool(out, v.as_bool());
      return;
    case Kind::int64:
      append_int(out, v.as_int64());
      return;
    case Kind::uint64:
      append_uint(out, v.as_uint64());
      return;
    case Kind::floating:
      append_double(out, v.as_double());
      return;
    case Kind::string:
      append_string(out, v.as_string());
      return;
    case Kind::array: {
      out.push_back('[');
      bool first = true;
      for (const Value& e : v.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        append_value_at(out, e);
      }
      out.push_back(']');
      return;
    }
    case Kind::object: {
      out.push_back('{');
      bool first = true;
      for (const Member& m : v.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        append_string(out, m.name);
        out.push_back(':');
        append_value_at(out, m.value);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

void append_value(std::string& out, const Value& value) {
  append_value_at(out, value);
}

std::string write(const Value& value) {
  std::string out;
  append_value(out, value);
  return out;
}

void Writer::before_value() {
  // A value right after `key` belongs to that member, and `key` has already placed the comma.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  assert(depth_ == 0 || !(in_object_ >> (depth_ - 1) & 1));  // an object member needs key() first
  if (depth_ > 0) {
    // depth_ counts open containers, so bit depth_ - 1 is the innermost one. The first item sets
    // that bit, and each later item is preceded by a comma.
    std::uint64_t bit = std::uint64_t{1} << (depth_ - 1);
    if (has_items_ & bit) out_.push_back(',');
    has_items_ |= bit;
  }
}

Writer& Writer::begin_object() {
  before_value();
  assert(depth_ < 64);
  std::uint64_t bit = std::uint64_t{1} << depth_;
  // A container closed earlier at this depth may have left its bit set; clearing it keeps the
  // first item from getting a leading comma.
  has_items_ &= ~bit;
  in_object_ |= bit;
  ++depth_;
  out_.push_back('{');
  return *this;
}

Writer& Writer::end_object() {
  assert(depth_ > 0 && (in_object_ >> (depth_ - 1) & 1) && !after_key_);
  --depth_;
  out_.push_back('}');
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  assert(depth_ < 64);
  std::uint64_t bit = std::uint64_t{1} << depth_;
  has_items_ &= ~bit;
  in_object_ &= ~bit;
  ++depth_;
  out_.push_back('[');
  return *this;
}

Writer& Writer::end_array() {
  assert(depth_ > 0 && !(in_object_ >> (depth_ - 1) & 1));
  --depth_;
  out_.push_back(']');
  return *this;
}

Writer& Writer::key(std::string_view name) {
  // Asserts that an object is open and no key is pending, so two keys in a row, or a key inside an
  // array, fail in debug builds.
  assert(depth_ > 0 && (in_object_ >> (depth_ - 1) & 1) && !after_key_);
  std::uint64_t bit = std::uint64_t{1} << (depth_ - 1);
  if (has_items_ & bit) out_.push_back(',');
  has_items_ |= bit;
  append_string(out_, name);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::boolean(bool b) {
  before_value();
  append_bool(out_, b);
  return *this;
}

Writer& Writer::integer(std::int64_t n) {
  before_value();
  append_int(out_, n);
  return *this;
}

Writer& Writer::unsigned_integer(std::uint64_t n) {
  before_value();
  append_uint(out_, n);
  return *this;
}

Writer& Writer::number(double d) {
  before_value();
  append_double(out_, d);
  return *this;
}

Writer& Writer::string(std::string_view text) {
  before_value();
  append_string(out_, text);
  return *this;
}

Writer& Writer::value(const Value& v) {
  before_value();
  append_value(out_, v);
  return *this;
}

// The text is copied without any check, so the output is well formed only if it is one complete
// JSON value.
Writer& Writer::raw(std::string_view json_text) {
  before_value();
  out_ += json_text;
  return *this;
}

Writer& Writer::member_or_null(std::string_view name, const std::optional<std::string>& text) {
  key(name);
  return text ? string(*text) : null();
}

Writer& Writer::member_or_null(std::string_view name, const std::optional<bool>& b) {
  key(name);
  return b ? boolean(*b) : null();
}

// An absent optional writes nothing, not even the key or a comma.
Writer& Writer::member_if(std::string_view name, const std::optional<std::string>& text) {
  if (text) key(name).string(*text);
  return *this;
}

Writer& Writer::member_if(std::string_view name, const std::optional<bool>& b) {
  if (b) key(name).boolean(*b);
  return *this;
}

}  // namespace velkar::json
