// Reading JSON text (strict RFC 8259) into a `Value`.
//
// Accepted: exactly one value, with only JSON whitespace (space, tab, line feed, carriage return) around
// it. Refused, each with a message and the place where reading stopped: a byte-order mark, anything after
// the value ("trailing characters"), control characters inside strings, unknown escapes, unpaired
// surrogate escapes, invalid UTF-8, leading zeros, a trailing comma, and nesting deeper than `kMaxDepth`
// arrays and objects (so a hostile text cannot exhaust the stack). Time is linear in the text's length.
//
// Positions (value.h): a value records where its last character stands, a member where its name's
// closing quote stands; an error, the character at which reading stopped (for a text that ends early, its
// last character).
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/json/value.h"

namespace velkar::json {

inline constexpr std::size_t kMaxDepth = 512;

// One reading error: the message and where reading stopped.
struct Error {
  std::string message;
  Position position;
  // "MESSAGE at line L column C", the form every text reader of the program reports.
  std::string text() const;
  friend bool operator==(const Error&, const Error&) = default;
};

// Appends " at line L column C" to `message`.
std::string with_position(std::string_view message, Position position);

// The document form: members in order, repeated names kept.
[[nodiscard]] std::expected<Value, Error> read(std::string_view text);

// The request-body form: like `read`, but in every object a repeated name keeps only its LAST value,
// standing where the name first occurred.
[[nodiscard]] std::expected<Value, Error> read_request_body(std::string_view text);

// Turns a document-form value into the request-body form, in place, at every depth.
void keep_last_members(Value& value);

}  // namespace velkar::json
