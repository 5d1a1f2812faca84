/*
 * Looks up a field's text and decides whether protected bytes count as text. field_text returns a
 * view of a plain string value directly, and of a protected value only when is_valid_utf8 accepts
 * its bytes. is_valid_utf8 steps one sequence at a time, picking the length from the lead byte and
 * narrowing the allowed range of the second byte.
 */
#include "kdbx/field_text.h"

#include <cstdint>
#include <string>
#include <variant>

namespace velkar::kdbx {

std::optional<std::string_view> field_text(const kdbx_file::Entry& entry, std::string_view key) {
  const kdbx_file::FieldValue* value = entry.field(key);
  if (value == nullptr) return std::nullopt;
  // The view points into the entry's own value, so it lives only as long as that field does.
  if (const auto* plain = std::get_if<std::string>(value)) return std::string_view(*plain);
  if (const auto* secret = std::get_if<secret::SecretBytes>(value))
    if (is_valid_utf8(secret->view())) return secret->view();
  // Raw bytes, other value kinds and protected bytes that fail the UTF-8 check all end here.
  return std::nullopt;
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const std::uint8_t lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // no overlong forms
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
      return false;
    }
    // A sequence cut off by the end of the input fails instead of being read past the end.
    if (static_cast<std::size_t>(end - p) < length) return false;
    if (p[1] < low || p[1] > high) return false;
    for (std::size_t k = 2; k < length; ++k)
      if ((p[k] & 0xC0) != 0x80) return false;
    p += length;
  }
  return true;
}

}  // namespace velkar::kdbx
