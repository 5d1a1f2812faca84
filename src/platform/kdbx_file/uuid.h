// Entry and group UUIDs: 16 raw bytes in the order the file stores them (RFC 4122 order, never a
// Windows GUID struct's mixed-endian order), and their two text forms.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace velkar::kdbx_file {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // A fresh random version-4 UUID from the system's cryptographic random source.
  [[nodiscard]] static Uuid random_v4();
  [[nodiscard]] bool is_zero() const noexcept;
  bool operator==(const Uuid&) const = default;
};

// 36 characters: lower-case hexadecimal digits in groups of 8, 4, 4, 4 and 12 joined by hyphens.
[[nodiscard]] std::string uuid_text(const Uuid& uuid);
// 32 lower-case hexadecimal digits, no separators.
[[nodiscard]] std::string uuid_hex(const Uuid& uuid);

}  // namespace velkar::kdbx_file
