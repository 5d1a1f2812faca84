// The field lookup every reader of a record uses ("field text").
//
// A field looked up by its exact key (byte for byte, case-sensitive) has text when it holds a plain text
// value, or a protected value whose bytes are valid UTF-8. A missing field, a raw-byte value and a
// protected value that is not valid UTF-8 have no text. The text may be empty and is never trimmed.
#pragma once

#include <optional>
#include <string_view>

#include "platform/kdbx_file/database.h"

namespace velkar::kdbx {

// A view into the entry's own storage: valid until the entry's fields change. A protected value's text is
// a secret; copy it only into zeroing storage.
[[nodiscard]] std::optional<std::string_view> field_text(const kdbx_file::Entry& entry, std::string_view key);

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

}  // namespace velkar::kdbx
