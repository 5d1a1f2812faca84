/*
 * Makes random version-4 UUIDs and formats UUID bytes as lower-case hexadecimal, either with
 * hyphens or without separators.
 */
#include "platform/kdbx_file/uuid.h"

#include <botan/system_rng.h>

namespace velkar::kdbx_file {
namespace {
constexpr char kHex[] = "0123456789abcdef";

// High nibble first, so 0x3A becomes "3a".
void append_hex(std::string& out, std::uint8_t byte) {
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0x0F]);
}
}  // namespace

Uuid Uuid::random_v4() {
  Uuid uuid;
  Botan::system_rng().randomize(uuid.bytes.data(), uuid.bytes.size());
  // Clears the top four bits of byte 6 and sets them to 0100; byte 8 keeps its low six bits under
  // the 10 variant bits.
  uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);  // version 4
  uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return uuid;
}

bool Uuid::is_zero() const noexcept {
  for (auto b : bytes)
    if (b != 0) return false;
  return true;
}

std::string uuid_text(const Uuid& uuid) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < uuid.bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 make the 8-4-4-4-12 digit groups.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    append_hex(out, uuid.bytes[i]);
  }
  return out;
}

std::string uuid_hex(const Uuid& uuid) {
  std::string out;
  out.reserve(32);
  for (auto b : uuid.bytes) append_hex(out, b);
  return out;
}

}  // namespace velkar::kdbx_file
