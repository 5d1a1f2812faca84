// Small text helpers shared by the XML reader and writer: escaping, Base64, KDBX times.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

#include "platform/kdbx_file/uuid.h"

namespace velkar::kdbx_file::detail {

// Appends `text` escaped for element content (attr = false) or a double-quoted attribute (attr = true).
// Characters that XML 1.0 cannot carry are dropped: one of them would make the whole file unreadable to
// every KeePass program. Carriage returns are written as references so that they survive a reload.
void append_escaped(std::string& out, std::string_view text, bool attr = false);

void append_base64(std::string& out, std::span<const std::uint8_t> bytes);

// Times in KDBX 4 form: Base64 of the little-endian seconds since 0001-01-01T00:00:00Z.
void append_kdbx4_time(std::string& out, std::time_t unix_seconds);

inline void append_uuid(std::string& out, const Uuid& uuid) {
  append_base64(out, uuid.bytes);
}

// <name>escaped text</name>, or <name/> when the text is empty.
void append_element(std::string& out, std::string_view name, std::string_view text);

}  // namespace velkar::kdbx_file::detail
