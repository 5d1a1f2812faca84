// Small text helpers shared by the XML reader and writer: escaping, Base64, KDBX times.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

#include "platform/kdbx_file/database.h"
#include "platform/secret/secret.h"

namespace velkar::kdbx_file::detail {

// append_escaped(out, text, attr): appends `text` escaped for element content (attr = false) or a
// double-quoted attribute (attr = true). Characters that XML 1.0 cannot carry are dropped: one of them
// would make the whole file unreadable to every KeePass program. Carriage returns are written as
// references so that they survive a reload.
// append_kdbx4_time: Base64 of the little-endian seconds since 0001-01-01T00:00:00Z.
// append_element(out, name, text): <name>escaped text</name>, or <name/> when nothing of the text is left.

namespace xml_text_impl {

// Length of the valid UTF-8 sequence at s[i] that XML 1.0 allows, or 0 when it must be dropped.
inline std::size_t allowed_sequence(std::string_view s, std::size_t i) {
  const auto c0 = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  char32_t cp = 0;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    n = 2;
    cp = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    n = 3;
    cp = c0 & 0x0F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    n = 4;
    cp = c0 & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;  // overlong
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;                                           // surrogate
  if (cp == 0xFFFE || cp == 0xFFFF) return 0;
  return n;
}

}  // namespace xml_text_impl

// What of `text` survives append_escaped: nothing, only whitespace, or more.
enum class TextKind { nothing, whitespace, other };
inline TextKind text_kind(std::string_view text) {
  TextKind kind = TextKind::nothing;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      kind = TextKind::whitespace;
      ++i;
    } else if (c >= 0x20 && c < 0x80) {
      return TextKind::other;
    } else if (c >= 0x80 && xml_text_impl::allowed_sequence(text, i) != 0) {
      return TextKind::other;
    } else {
      ++i;  // dropped
    }
  }
  return kind;
}

// `text` without the characters append_escaped drops.
inline std::string carriable_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    if ((c >= 0x20 && c < 0x80) || c == '\t' || c == '\n' || c == '\r')
      n = 1;
    else if (c >= 0x80)
      n = xml_text_impl::allowed_sequence(text, i);
    if (n == 0) {
      ++i;
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

template <class S>
void append_escaped(S& out, std::string_view text, bool attr = false) {
  std::size_t run = 0;  // start of the pending run of bytes copied as they are
  auto flush = [&](std::size_t end) { out.append(text.data() + run, end - run); };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>' && c != '"') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      if (std::size_t n = xml_text_impl::allowed_sequence(text, i)) {
        i += n;
        continue;
      }
    }
    flush(i);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += attr ? "&quot;" : "\"";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '\n':
        out += attr ? "&#10;" : "\n";
        break;
      case '\t':
        out += attr ? "&#9;" : "\t";
        break;
      default:
        break;  // a character XML cannot carry, or a broken UTF-8 byte: dropped
    }
    ++i;
    run = i;
  }
  flush(text.size());
}

template <class S>
void append_base64(S& out, std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t start = out.size();
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  char* p = out.data() + start;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    *p++ = kAlphabet[(v >> 18) & 63];
    *p++ = kAlphabet[(v >> 12) & 63];
    *p++ = kAlphabet[(v >> 6) & 63];
    *p++ = kAlphabet[v & 63];
  }
  if (const std::size_t left = bytes.size() - i) {
    std::uint32_t v = bytes[i] << 16;
    if (left == 2) v |= bytes[i + 1] << 8;
    *p++ = kAlphabet[(v >> 18) & 63];
    *p++ = kAlphabet[(v >> 12) & 63];
    *p++ = left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *p++ = '=';
  }
}

template <class S>
void append_kdbx4_time(S& out, std::time_t unix_seconds) {
  constexpr std::int64_t kUnixEpochInKdbxSeconds = 62135596800;
  const auto value =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(unix_seconds) + kUnixEpochInKdbxSeconds);
  std::array<std::uint8_t, 8> le{};
  for (int i = 0; i < 8; ++i) le[i] = static_cast<std::uint8_t>(value >> (8 * i));
  append_base64(out, le);
}

template <class S>
void append_element(S& out, std::string_view name, std::string_view text) {
  out += '<';
  out += name;
  if (text_kind(text) == TextKind::nothing) {  // so that what we write reads back as what we write
    out += "/>";
    return;
  }
  out += '>';
  append_escaped(out, text);
  out += "</";
  out += name;
  out += '>';
}

template <class S>
void append_uuid(S& out, const Uuid& uuid) {
  append_base64(out, uuid.bytes);
}

}  // namespace velkar::kdbx_file::detail
