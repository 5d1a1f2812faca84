// Base64 with the standard alphabet (A-Z, a-z, 0-9, "+", "/") and "=" padding, as in RFC 4648.
//
// Encoding pads to a multiple of four and never breaks lines. Decoding is strict: it accepts exactly
// the texts that `encode` produces, so encode(decode(s)) == s for every accepted s.
//
// Decoding errors (byte values and offsets in decimal, offsets counted in bytes from 0):
//   "Invalid symbol {byte}, offset {offset}."       a byte outside the alphabet where a symbol is due
//   "Invalid last symbol {byte}, offset {offset}."  the last symbol carries non-zero unused bits
//   "Invalid padding"                               the last group is not padded to four
//   "Invalid input length: {length}"                a length that no padding can explain
//
// Which error wins. The text is read in groups of four from the start; the last group is the final
// 1 to 4 bytes (the final four when the length is a multiple of four). The first rule that applies,
// in this order, gives the error:
//   1. Every byte before the last group must be a symbol: the first that is not (a line break, "-",
//      "_", "=", any other byte) is "Invalid symbol".
//   2. In the last group, read from its start: a byte that is neither a symbol nor "=" is "Invalid
//      symbol" at its offset; "=" in the group's first or second place is "Invalid symbol" (a symbol
//      is due there); a symbol after "=" makes the first "=" of the group "Invalid symbol".
//   3. A last group of a single symbol is "Invalid input length: {length of the whole text}".
//   4. A last group whose symbols and "=" do not make four is "Invalid padding".
//   5. Non-zero unused bits in the group's last symbol are "Invalid last symbol" at that symbol.
// Examples: "Zg" and "Zg=" -> "Invalid padding"; "Z" -> "Invalid input length: 1";
// "Zh==" -> "Invalid last symbol 104, offset 1."; "Zg=a" -> "Invalid symbol 61, offset 2.";
// "Zg==Zg==" -> "Invalid symbol 61, offset 2."; "Zm9v\n" -> "Invalid symbol 10, offset 4.".
// The empty text decodes to no bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secret/secret.h"

namespace velkar::base64 {

// Padded, no line breaks; the empty input gives the empty text.
std::string encode(std::span<const std::uint8_t> bytes);

// Strict decoding; the error is the first fault by the rules above.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text);

// The same codec for secret content: the result lives in zeroing storage, and so does every partial
// result of a failed decode. `encode_secret` gives the base64 text's bytes (read them with view()).
[[nodiscard]] secret::SecretBytes encode_secret(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<secret::SecretBytes, std::string> decode_secret(std::string_view text);

}  // namespace velkar::base64
