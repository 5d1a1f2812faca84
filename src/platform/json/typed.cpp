/*
 * Builds the refusal messages of typed reading and the readers of single values that use them.
 * `describe` names a found value using the writer's own integer, double and string formatting. The
 * message builders join that name with an expected-text, and each reader returns either the
 * converted value or one such message. Nothing here keeps state, so the functions may be called in
 * any order.
 */
#include "platform/json/typed.h"

#include <limits>

#include "platform/json/writer.h"

namespace velkar::json {

// Reuses the writer's double layout so messages show a number as the output would, e.g. 1e1 gives
// 10.0.
std::string format_double(double d) {
  std::string out;
  append_double(out, d);
  return out;
}

std::string describe(const Value& value) {
  std::string out;
  switch (value.kind()) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::int64:
      out = "integer `";
      append_int(out, value.as_int64());
      out += '`';
      return out;
    case Kind::uint64:
      out = "integer `";
      append_uint(out, value.as_uint64());
      out += '`';
      return out;
    case Kind::floating:
      out = "floating point `";
      append_double(out, value.as_double());
      out += '`';
      return out;
    // The string is quoted and escaped by the writer, so a line feed inside it appears in the
    // message as a backslash followed by n.
    case Kind::string:
      out = "string ";
      append_string(out, value.as_string());
      return out;
    // Containers are named only by their kind; their contents never enter the message.
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
  }
  return out;
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  std::string out = "invalid type: ";
  out += found;
  out += ", expected ";
  out += expected;
  return out;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  std::string out = "invalid value: ";
  out += found;
  out += ", expected ";
  out += expected;
  return out;
}

std::string missing_field(std::string_view name) {
  std::string out = "missing field `";
  out += name;
  out += '`';
  return out;
}

std::string duplicate_field(std::string_view name) {
  std::string out = "duplicate field `";
  out += name;
  out += '`';
  return out;
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  std::string out = "invalid length ";
  out += std::to_string(length);
  out += ", expected ";
  out += expected;
  return out;
}

std::expected<std::string_view, std::string> read_string(const Value& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(describe(value), kExpectString));
  return std::string_view(value.as_string());
}

std::expected<bool, std::string> read_bool(const Value& value) {
  if (!value.is_bool()) return std::unexpected(invalid_type(describe(value), kExpectBoolean));
  return value.as_bool();
}

std::expected<std::int64_t, std::string> read_i64(const Value& value) {
  if (value.is_int64()) return value.as_int64();
  if (value.is_uint64()) {
    // A uint64 up to 9223372036854775807 converts. 9223372036854775808 has the right kind but no
    // i64 form, so it is an invalid value rather than an invalid type.
    if (value.as_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::unexpected(invalid_value(describe(value), kExpectI64));
    return static_cast<std::int64_t>(value.as_uint64());
  }
  // Floats land here even when whole, e.g. 14.0 gives "invalid type: floating point `14.0`,
  // expected i64".
  return std::unexpected(invalid_type(describe(value), kExpectI64));
}

std::expected<std::uint64_t, std::string> read_u64(const Value& value) {
  if (value.is_uint64()) return value.as_uint64();
  if (value.is_int64()) {
    // A negative int64 such as -1 has the right kind but is out of range, so it is an invalid
    // value.
    if (value.as_int64() < 0) return std::unexpected(invalid_value(describe(value), kExpectU64));
    return static_cast<std::uint64_t>(value.as_int64());
  }
  return std::unexpected(invalid_type(describe(value), kExpectU64));
}

}  // namespace velkar::json
