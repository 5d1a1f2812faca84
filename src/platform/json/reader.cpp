/*
 * Parses JSON text with TextCursor, a forward-only pointer that tracks line, column, nesting depth
 * and, per level, whether an item was already seen. parse_value either builds a Value tree on
 * member and value stacks shared across levels or, given null, only validates. The typed read_*
 * methods take one scalar or list straight from the text and use refuse_value to build a
 * type-mismatch error. Only the cursor's first failure is kept. read parses one whole document,
 * and read_request_body then folds repeated object keys.
 */
#include "platform/json/reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <unordered_map>

#include "platform/json/text_cursor.h"
#include "platform/json/typed.h"

namespace velkar::json {

std::string with_position(std::string_view message, Position position) {
  std::string out(message);
  out += " at line ";
  out += std::to_string(position.line);
  out += " column ";
  out += std::to_string(position.column);
  return out;
}

std::string Error::text() const {
  return with_position(message, position);
}

namespace detail {
namespace {

// Used wherever the text runs out inside each kind of construct.
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";

// Bytes that end the plain run inside a string: the quote, the backslash, controls and non-ASCII.
constexpr std::array<bool, 256> kStringStop = [] {
  std::array<bool, 256> t{};
  // Bytes of 0x80 and up also stop the run, so every multi-byte UTF-8 sequence goes through the
  // validation in scan_string.
  for (int c = 0; c < 256; ++c) t[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
  return t;
}();

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at p (the caller made sure they are there and valid).
unsigned read_hex4(const char* p) {
  unsigned v = 0;
  // Folds one digit per step, most significant first; e.g. "00e9" gives 0xE9.
  for (int i = 0; i < 4; ++i) v = v << 4 | static_cast<unsigned>(hex_digit(p[i]));
  return v;
}

// Picks 1 to 4 bytes by range; e.g. 0xE9 (below 0x800) becomes 0xC3 0xA9. Callers pass only
// checked values, at most 0x10FFFF and never a lone surrogate.
void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes the checked content of a string that holds escapes. `out` is reserved to the raw size first:
// decoding only shrinks, so the buffer never moves and leaves no stray copy of the text behind.
void decode_escaped(std::string_view raw, std::string& out) {
  out.clear();
  out.reserve(raw.size());
  const char* p = raw.data();
  const char* end = p + raw.size();
  while (p < end) {
    const char* run = p;
    while (p < end && *p != '\\') ++p;
    out.append(run, p);
    // With no backslash left, the rest was copied and decoding ends.
    if (p == end) break;
    // scan_string made sure a valid escape follows every backslash, so p[1] and the hex digits are
    // in range.
    char e = p[1];
    p += 2;
    switch (e) {
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        unsigned cp = read_hex4(p);
        p += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {  // checked: a low surrogate escape follows
          unsigned low = read_hex4(p + 2);
          p += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:  // " \ /
        out.push_back(e);
        break;
    }
  }
}

}  // namespace

TextCursor::TextCursor(std::string_view text)
    : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), line_start_(text.data()) {}

Position TextCursor::position() const {
  // The column is the byte distance from the last newline, capped at UINT32_MAX.
  return {line_, static_cast<std::uint32_t>(std::min<std::size_t>(p_ - line_start_, UINT32_MAX))};
}

bool TextCursor::fail(std::string message) {
  return fail_at(std::move(message), position());
}

bool TextCursor::fail_at(std::string message, Position at) {
  // Only the first failure is stored, so an outer caller that fails after a nested failure keeps
  // the inner, more precise message.
  if (!failed_) {
    failed_ = true;
    error_ = Error{std::move(message), at};
  }
  return false;
}

// Names the offending byte itself: with the cursor on a line's first byte, position() gives column
// 0 and this gives column 1. At the end of text there is no byte, so the plain position is used.
bool TextCursor::fail_here(std::string message) {
  if (p_ == end_) return fail(std::move(message));
  Position at = position();
  ++at.column;
  return fail_at(std::move(message), at);
}

// Only space, tab, CR and LF are skipped; LF also starts a new line for position().
void TextCursor::skip_whitespace() {
  while (p_ < end_) {
    char c = *p_;
    if (c == ' ' || c == '\t' || c == '\r') {
      ++p_;
    } else if (c == '\n') {
      ++p_;
      ++line_;
      line_start_ = p_;
    } else {
      break;
    }
  }
}

// Returns the next non-whitespace byte as 0–255, or -1 at end of text, without consuming it.
int TextCursor::peek() {
  skip_whitespace();
  return p_ < end_ ? static_cast<unsigned char>(*p_) : -1;
}

// kMaxDepth makes deep nesting fail with an error instead of recursing without bound. has_item_ is
// reset so the new level's first item needs no comma.
bool TextCursor::enter() {
  if (depth_ >= kMaxDepth) return fail_here("recursion limit exceeded");
  ++depth_;
  has_item_[depth_] = false;
  return true;
}

// Unlike begin_array, this assumes the caller already saw the '{'.
bool TextCursor::begin_object() {
  if (!enter()) return false;
  ++p_;
  return true;
}

// Any other value becomes a type error naming `expected`, through refuse_value.
bool TextCursor::begin_array(std::string_view expected) {
  if (peek() != '[') return refuse_value(expected);
  if (!enter()) return false;
  ++p_;
  return true;
}

// Returns 1 with the cursor on the next element, 0 after consuming ']' and leaving the level, or
// -1 on failure. After the first element a ',' is required, and ", ]" is refused as a trailing
// comma.
int TextCursor::next_element() {
  // After a failure the cursor sits mid-input, so returning at once keeps callers' loops from
  // reading on.
  if (failed_) return -1;
  skip_whitespace();
  if (p_ == end_) return fail(std::string(kEofList)), -1;
  if (has_item_[depth_]) {
    if (*p_ == ']') {
      ++p_;
      --depth_;
      return 0;
    }
    if (*p_ != ',') return fail_here("expected `,` or `]`"), -1;
    ++p_;
    skip_whitespace();
    if (p_ == end_) return fail(std::string(kEofList)), -1;
    if (*p_ == ']') return fail_here("trailing comma"), -1;
  } else if (*p_ == ']') {
    ++p_;
    --depth_;
    return 0;
  }
  has_item_[depth_] = true;
  return 1;
}

// Follows the same protocol as next_element; on 1 it has also read the key and its ':'. `name` may
// view the text or name_buffer_, so it is valid only until the next escaped key is parsed.
int TextCursor::next_member(std::string_view& name, Position& name_position) {
  if (failed_) return -1;
  skip_whitespace();
  if (p_ == end_) return fail(std::string(kEofObject)), -1;
  if (has_item_[depth_]) {
    if (*p_ == '}') {
      ++p_;
      --depth_;
      return 0;
    }
    if (*p_ != ',') return fail_here("expected `,` or `}`"), -1;
    ++p_;
    skip_whitespace();
    if (p_ == end_) return fail(std::string(kEofObject)), -1;
    if (*p_ == '}') return fail_here("trailing comma"), -1;
  } else if (*p_ == '}') {
    ++p_;
    --depth_;
    return 0;
  }
  if (*p_ != '"') return fail_here("key must be a string"), -1;
  if (!parse_name(name)) return -1;
  name_position = position();
  skip_whitespace();
  if (p_ == end_) return fail(std::string(kEofObject)), -1;
  if (*p_ != ':') return fail_here("expected `:`"), -1;
  ++p_;
  has_item_[depth_] = true;
  return 1;
}

// Called with the cursor on the opening quote. It sets `raw` to the still-escaped bytes between
// the quotes, and `escaped` tells whether decoding is needed. Every escape and UTF-8 sequence is
// validated here, which lets decode_escaped and read_hex4 skip checks.
bool TextCursor::scan_string(std::string_view& raw, bool& escaped) {
  ++p_;  // the opening quote
  const char* start = p_;
  escaped = false;
  for (;;) {
    while (p_ < end_ && !kStringStop[static_cast<unsigned char>(*p_)]) ++p_;
    if (p_ == end_) return fail(std::string(kEofString));
    unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      raw = std::string_view(start, static_cast<std::size_t>(p_ - start));
      ++p_;
      return true;
    }
    if (c == '\\') {
      escaped = true;
      ++p_;
      if (p_ == end_) return fail(std::string(kEofString));
      switch (*p_) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          ++p_;
          continue;
        case 'u':
          break;
        default:
          return fail_here("invalid escape");
      }
      // \uXXXX, and for a high surrogate the \uXXXX of its low half.
      auto hex4 = [&](unsigned& cp) {
        for (int i = 0; i < 4; ++i) {
          ++p_;
          if (p_ == end_) return fail(std::string(kEofString));
          if (hex_digit(*p_) < 0) return fail_here("invalid escape");
        }
        // p_ now stands on the fourth digit, so the digits start at p_ - 3; the cursor then moves
        // past it.
        cp = read_hex4(p_ - 3);
        ++p_;
        return true;
      };
      unsigned cp = 0;
      if (!hex4(cp)) return false;
      // A low half with no high half before it.
      if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
          if (p_ == end_) return fail(std::string(kEofString));
          return fail("unexpected end of hex escape: lone leading surrogate");
        }
        ++p_;  // stands on the 'u' now, as hex4 expects
        unsigned low = 0;
        if (!hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
      }
      continue;
    }
    if (c < 0x20) return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    // A UTF-8 sequence (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
    auto bad = [&] { return fail_here("invalid UTF-8"); };
    auto cont = [&](unsigned char lo, unsigned char hi) {
      ++p_;
      if (p_ == end_) return fail(std::string(kEofString));
      unsigned char b = static_cast<unsigned char>(*p_);
      return (b >= lo && b <= hi) || bad();
    };
    // Lead bytes 0x80–0xC1 and 0xF5 and up fall to bad(): they are continuation bytes, overlong
    // forms or beyond U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
      if (!cont(0x80, 0xBF)) return false;
    } else if (c >= 0xE0 && c <= 0xEF) {
      // Narrowed second-byte ranges: after 0xE0 only 0xA0–0xBF, which avoids overlong forms, and
      // after 0xED only up to 0x9F, which avoids surrogates.
      unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
      unsigned char hi = c == 0xED ? 0x9F : 0xBF;
      if (!cont(lo, hi) || !cont(0x80, 0xBF)) return false;
    } else if (c >= 0xF0 && c <= 0xF4) {
      // After 0xF0 the second byte starts at 0x90 (overlong otherwise), and after 0xF4 it ends at
      // 0x8F (above U+10FFFF otherwise).
      unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
      unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
      if (!cont(lo, hi) || !cont(0x80, 0xBF) || !cont(0x80, 0xBF)) return false;
    } else {
      return bad();
    }
    // cont left p_ on the sequence's last byte; this steps past it.
    ++p_;
  }
}

// Without escapes the raw bytes are copied unchanged.
bool TextCursor::parse_string(std::string& out) {
  std::string_view raw;
  bool escaped = false;
  if (!scan_string(raw, escaped)) return false;
  if (escaped) {
    decode_escaped(raw, out);
  } else {
    out.assign(raw);
  }
  return true;
}

// An unescaped key is viewed in place in the text; an escaped one is decoded into name_buffer_,
// which the next escaped key reuses.
bool TextCursor::parse_name(std::string_view& name) {
  std::string_view raw;
  bool escaped = false;
  if (!scan_string(raw, escaped)) return false;
  if (escaped) {
    decode_escaped(raw, name_buffer_);
    name = name_buffer_;
  } else {
    name = raw;
  }
  return true;
}

// The caller picked the word from its first byte. E.g. "nul" at end of text gives the EOF error,
// and "nulx" gives "expected ident".
bool TextCursor::parse_literal(std::string_view word) {
  for (char expected : word) {
    if (p_ == end_) return fail(std::string(kEofValue));
    if (*p_ != expected) return fail_here("expected ident");
    ++p_;
  }
  return true;
}

// Checks the grammar: no leading zeros, and digits required after '.', after 'e' and after a sign.
// When out is set, a number with no fraction or exponent that fits 64 bits stays an integer,
// unsigned if non-negative and signed if negative. Anything else becomes a double.
bool TextCursor::parse_number(Value* out) {
  const char* start = p_;
  bool negative = *p_ == '-';
  if (negative) ++p_;
  auto digit = [&] { return p_ < end_ && *p_ >= '0' && *p_ <= '9'; };
  if (p_ == end_) return fail(std::string(kEofValue));
  std::uint64_t magnitude = 0;
  bool overflow = false;
  const char* int_start = p_;
  if (*p_ == '0') {
    ++p_;
    // A leading zero must stand alone: "01" is refused, while "0.1" passes.
    if (digit()) return fail_here("invalid number");
  } else if (digit()) {
    while (digit()) {
      unsigned d = static_cast<unsigned>(*p_ - '0');
      // Overflow is only noted and the digits keep being consumed, so the number is validated
      // whole and then read as a double; e.g. 18446744073709551616 overflows.
      if (magnitude > (UINT64_MAX - d) / 10) overflow = true;
      magnitude = magnitude * 10 + d;
      ++p_;
    }
  } else {
    return fail_here("invalid number");
  }
  const char* int_end = p_;
  bool is_float = false;
  const char* frac_start = nullptr;
  if (p_ < end_ && *p_ == '.') {
    is_float = true;
    ++p_;
    if (p_ == end_) return fail(std::string(kEofValue));
    if (!digit()) return fail_here("invalid number");
    frac_start = p_;
    while (digit()) ++p_;
  }
  long exponent = 0;
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    is_float = true;
    ++p_;
    bool exp_negative = false;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) exp_negative = *p_++ == '-';
    if (p_ == end_) return fail(std::string(kEofValue));
    if (!digit()) return fail_here("invalid number");
    while (digit()) {
      // Growth stops once the exponent reaches 10^8, which keeps exponent * 10 within long.
      if (exponent < 100000000) exponent = exponent * 10 + (*p_ - '0');
      ++p_;
    }
    if (exp_negative) exponent = -exponent;
  }
  if (!out) return true;
  Value v;
  if (!is_float && !overflow) {
    if (!negative) {
      v = Value(magnitude);
    } else if (magnitude <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
      v = Value(static_cast<std::int64_t>(0 - magnitude));
    } else {
      // More negative than INT64_MIN, so kept as a double.
      v = Value(-static_cast<double>(magnitude));
    }
  } else {
    double d = 0;
    auto r = std::from_chars(start, p_, d, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
      // Too large is an error; too small underflows to zero, as IEEE arithmetic would.
      long order = 0;
      // order estimates the power of ten of the leading digit. It is the count of integer digits,
      // or minus the count of leading fraction zeros when the integer part is a lone 0. E.g.
      // 0.0001e-400 gives -3 - 400 ≤ 0, so zero, while 12e400 gives 2 + 400 > 0, an error.
      if (!(int_end - int_start == 1 && *int_start == '0')) {
        order = static_cast<long>(int_end - int_start);
      } else if (frac_start) {
        const char* q = frac_start;
        while (q < p_ && *q == '0') ++q;
        order = -static_cast<long>(q - frac_start);
      }
      if (order + exponent > 0) return fail("number out of range");
      // Zero keeps the sign written in the text.
      d = negative ? -0.0 : 0.0;
    }
    v = Value(d);
  }
  // A value's position is taken just after its last byte, as for containers and strings below.
  v.set_position(position());
  *out = std::move(v);
  return true;
}

// Dispatches on the first byte. With out null nothing is built: strings are only scanned, not
// decoded, and containers push nothing on the shared stacks.
bool TextCursor::parse_value(Value* out) {
  skip_whitespace();
  if (p_ == end_) return fail(std::string(kEofValue));
  switch (*p_) {
    case '{': {
      if (!enter()) return false;
      ++p_;
      // Children gather on a stack shared by all levels and move into an exactly sized vector at the
      // end: growing each container's vector element by element made the reader allocator-bound.
      const std::size_t mark = member_stack_.size();
      std::string_view name;
      Position name_position;
      for (;;) {
        int more = next_member(name, name_position);
        if (more < 0) return false;
        if (more == 0) break;
        if (out) {
          Member m;
          // The name is copied now because it may view name_buffer_, which the next escaped key
          // overwrites.
          m.name.assign(name);
          m.name_position = name_position;
          if (!parse_value(&m.value)) return false;
          member_stack_.push_back(std::move(m));
        } else if (!parse_value(nullptr)) {
          return false;
        }
      }
      if (out) {
        // Repeated keys are kept here in text order; only read_request_body folds them.
        Object members(std::make_move_iterator(member_stack_.begin() + static_cast<std::ptrdiff_t>(mark)),
                       std::make_move_iterator(member_stack_.end()));
        member_stack_.resize(mark);
        *out = Value(std::move(members));
        out->set_position(position());
      }
      return true;
    }
    case '[': {
      if (!enter()) return false;
      ++p_;
      // mark is where this level's entries begin on the shared stack. Each nested container
      // truncates back to its own mark before returning, so the entries past mark are exactly this
      // level's children.
      const std::size_t mark = value_stack_.size();
      for (;;) {
        int more = next_element();
        if (more < 0) return false;
        if (more == 0) break;
        if (out) {
          Value v;
          if (!parse_value(&v)) return false;
          value_stack_.push_back(std::move(v));
        } else if (!parse_value(nullptr)) {
          return false;
        }
      }
      if (out) {
        Array elements(std::make_move_iterator(value_stack_.begin() + static_cast<std::ptrdiff_t>(mark)),
                       std::make_move_iterator(value_stack_.end()));
        value_stack_.resize(mark);
        *out = Value(std::move(elements));
        out->set_position(position());
      }
      return true;
    }
    case '"': {
      if (!out) {
        std::string_view raw;
        bool escaped = false;
        return scan_string(raw, escaped);
      }
      std::string text;
      if (!parse_string(text)) return false;
      *out = Value(std::move(text));
      out->set_position(position());
      return true;
    }
    case 't':
    case 'f':
    case 'n': {
      bool is_true = *p_ == 't';
      bool is_null = *p_ == 'n';
      if (!parse_literal(is_null ? "null" : is_true ? "true" : "false")) return false;
      if (out) {
        *out = is_null ? Value() : Value(is_true);
        out->set_position(position());
      }
      return true;
    }
    default:
      if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return parse_number(out);
      // The byte-order-mark message is given only at the very start of the text; elsewhere the
      // same bytes get "expected value".
      if (p_ == begin_ && end_ - p_ >= 3 && std::string_view(p_, 3) == "\xEF\xBB\xBF")
        return fail_here("byte order mark is not allowed");
      return fail_here("expected value");
  }
}

bool TextCursor::read_value(Value& out) {
  return parse_value(&out);
}
bool TextCursor::skip_value() {
  return parse_value(nullptr);
}

// Succeeds only if nothing but whitespace remains; e.g. "1 2" fails at the 2.
bool TextCursor::finish() {
  if (failed_) return false;
  skip_whitespace();
  if (p_ != end_) return fail_here(std::string(kTrailingCharacters));
  return true;
}

// Builds the type-mismatch error for a typed read. '[' and '{' are reported as "sequence" or "map"
// without parsing the container. Any other value is parsed first, so a malformed value gives its
// syntax error instead, and describe() names the kind found.
bool TextCursor::refuse_value(std::string_view expected) {
  int c = peek();
  if (c < 0) return fail(std::string(kEofValue));
  if (c == '[' || c == '{') {
    Position at = position();
    ++at.column;
    return fail_at(invalid_type(c == '[' ? "sequence" : "map", expected), at);
  }
  Value found;
  if (!parse_value(&found)) return false;
  return fail(invalid_type(describe(found), expected));
}

bool TextCursor::read_string(std::string& out) {
  if (peek() != '"') return refuse_value(kExpectString);
  return parse_string(out);
}

// Anything starting with 'n' must be the literal null, which empties out.
bool TextCursor::read_optional_string(std::optional<std::string>& out) {
  int c = peek();
  if (c == 'n') {
    out.reset();
    return parse_literal("null");
  }
  if (c != '"') return refuse_value(kExpectString);
  return parse_string(out.emplace());
}

// The first byte decides the value, and parse_literal then checks the whole word, so "tru" still
// fails.
bool TextCursor::read_bool(bool& out) {
  int c = peek();
  if (c != 't' && c != 'f') return refuse_value(kExpectBoolean);
  out = c == 't';
  return parse_literal(out ? "true" : "false");
}

bool TextCursor::read_optional_bool(std::optional<bool>& out) {
  int c = peek();
  if (c == 'n') {
    out.reset();
    return parse_literal("null");
  }
  if (c != 't' && c != 'f') return refuse_value(kExpectBoolean);
  out = c == 't';
  return parse_literal(*out ? "true" : "false");
}

// Any number is parsed first, then json::read_i64 decides whether it fits; its error is placed
// just after the number.
bool TextCursor::read_i64(std::int64_t& out) {
  int c = peek();
  if (c != '-' && (c < '0' || c > '9')) return refuse_value(kExpectI64);
  Value number;
  if (!parse_number(&number)) return false;
  auto n = json::read_i64(number);
  if (!n) return fail(std::move(n.error()));
  out = *n;
  return true;
}

bool TextCursor::read_u64(std::uint64_t& out) {
  int c = peek();
  if (c != '-' && (c < '0' || c > '9')) return refuse_value(kExpectU64);
  Value number;
  if (!parse_number(&number)) return false;
  auto n = json::read_u64(number);
  if (!n) return fail(std::move(n.error()));
  out = *n;
  return true;
}

// out is cleared only once the '[' is seen, so a type error leaves it unchanged; a failure
// mid-list leaves the elements read so far.
bool TextCursor::read_string_list(std::vector<std::string>& out) {
  if (!begin_array(kExpectSequence)) return false;
  out.clear();
  for (;;) {
    int more = next_element();
    if (more <= 0) return more == 0;
    if (!read_string(out.emplace_back())) return false;
  }
}

}  // namespace detail

// Reads one value and requires that only whitespace follows; the error is the first failure the
// cursor recorded.
std::expected<Value, Error> read(std::string_view text) {
  detail::TextCursor cursor(text);
  Value value;
  if (!cursor.read_value(value) || !cursor.finish()) return std::unexpected(cursor.error());
  return value;
}

void keep_last_members(Value& value) {
  if (value.is_array()) {
    for (Value& e : value.as_array()) keep_last_members(e);
    return;
  }
  if (!value.is_object()) return;
  Object& members = value.as_object();
  if (members.size() > 1) {
    // Each name's first slot takes its last value; later slots are dropped. Small objects (every
    // request body) are checked pairwise, without allocating.
    std::vector<bool> drop;
    // Moves the repeat's value into the first slot and marks the repeat for removal; drop is
    // allocated only on the first repeat.
    auto mark_repeat = [&](std::size_t first, std::size_t i) {
      members[first].value = std::move(members[i].value);
      if (drop.empty()) drop.resize(members.size(), false);
      drop[i] = true;
    };
    if (members.size() <= 32) {
      // E.g. a=1, b=2, a=3, a=4: slot 0 takes 3 and then 4, and slots 2 and 3 are dropped, leaving
      // a=4, b=2.
      for (std::size_t i = 1; i < members.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
          if ((drop.empty() || !drop[j]) && members[j].name == members[i].name) {
            mark_repeat(j, i);
            break;
          }
    } else {
      // Maps each name to its first slot; the views point into member names, which do not move
      // until the compaction below.
      std::unordered_map<std::string_view, std::size_t> first;
      first.reserve(members.size());
      for (std::size_t i = 0; i < members.size(); ++i) {
        auto [it, inserted] = first.try_emplace(members[i].name, i);
        if (!inserted) mark_repeat(it->second, i);
      }
    }
    if (!drop.empty()) {
      // Compacts in place, keeping the order in which names first appeared.
      std::size_t kept = 0;
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (drop[i]) continue;
        if (kept != i) members[kept] = std::move(members[i]);
        ++kept;
      }
      members.resize(kept);
    }
  }
  // Members' values are folded the same way, down to any depth.
  for (Member& m : members) keep_last_members(m.value);
}

// Parses exactly like read, so errors are the same; only a successful value is folded.
std::expected<Value, Error> read_request_body(std::string_view text) {
  auto value = read(text);
  if (value) keep_last_members(*value);
  return value;
}

}  // namespace velkar::json
