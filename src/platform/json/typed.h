// Typed reading of single JSON values, with the program's fixed refusal messages.
//
// The messages (placeholders filled in order):
//   "invalid type: {found}, expected {expected}"     a value of the wrong kind
//   "invalid value: {found}, expected {expected}"    the right kind, out of range
//   "missing field `{name}`"   "duplicate field `{name}`"   "invalid length {n}, expected {expected}"
//   "trailing characters"
// {found} names the value: null, boolean `true`, integer `5`, integer `-3`, floating point `14.0`,
// string "abc" (escaped as the writer escapes), sequence, map.
//
// Readers from an already parsed value add no position; readers from text (record.h) append
// " at line L column C".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/json/value.h"

namespace velkar::json {

// Expected-texts used across the program.
inline constexpr std::string_view kExpectString = "a string";
inline constexpr std::string_view kExpectBoolean = "a boolean";
inline constexpr std::string_view kExpectSequence = "a sequence";
inline constexpr std::string_view kExpectI64 = "i64";
inline constexpr std::string_view kExpectU64 = "u64";
inline constexpr std::string_view kExpectFewerElements = "fewer elements in array";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";

// How a found value is named inside a message.
std::string describe(const Value& value);
// A double as messages and the writer show it (writer.h): 14.0, 10.0 for 1e1, 1e20.
std::string format_double(double d);

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string invalid_length(std::size_t length, std::string_view expected);

// Single values. The string reader gives a view into `value` (copy it, or move it into secret storage).
[[nodiscard]] std::expected<std::string_view, std::string> read_string(const Value& value);
[[nodiscard]] std::expected<bool, std::string> read_bool(const Value& value);
// An integer (signed or unsigned kind) in i64 range; a larger one is an invalid value, a float (14.0,
// 1e1) and every other kind an invalid type.
[[nodiscard]] std::expected<std::int64_t, std::string> read_i64(const Value& value);
// A non-negative integer; a negative one is an invalid value, a float and every other kind an invalid type.
[[nodiscard]] std::expected<std::uint64_t, std::string> read_u64(const Value& value);

}  // namespace velkar::json
