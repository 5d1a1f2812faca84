// The KDBX outer header (KDBX 3.x and 4.x) and the variant dictionary of KDBX 4.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "platform/kdbx_file/database.h"

namespace velkar::kdbx_file::detail {

inline constexpr std::uint32_t kSignature1 = 0x9AA2D903;
inline constexpr std::uint32_t kSignatureKdbx = 0xB54BFB67;
inline constexpr std::uint32_t kSignatureKdbxPreRelease = 0xB54BFB66;
inline constexpr std::uint32_t kSignatureKdb = 0xB54BFB65;

struct Header {
  Settings settings;  // version, cipher, compression, KDF (its salt/seed below), public custom data
  std::vector<std::uint8_t> master_seed;
  std::vector<std::uint8_t> iv;
  std::vector<std::uint8_t> kdf_seed;  // AES-KDF seed or Argon2 salt
  // KDBX 3.x only (in KDBX 4 they live in the inner header or are gone).
  std::vector<std::uint8_t> stream_key;
  std::vector<std::uint8_t> stream_start_bytes;
  std::size_t size = 0;  // the header bytes: from the signature through the end field
};

std::uint32_t le32(const std::uint8_t* p);
std::uint64_t le64(const std::uint8_t* p);
void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v);
void put_le64(std::vector<std::uint8_t>& out, std::uint64_t v);

// Parses and checks the header that starts the file (the signature already told it is KDBX).
[[nodiscard]] std::expected<Header, std::string> parse_header(std::span<const std::uint8_t> file);

// The KDBX 4 header bytes for these settings and fresh values.
std::vector<std::uint8_t> build_header(const Settings& settings, std::span<const std::uint8_t> master_seed,
                                       std::span<const std::uint8_t> iv,
                                       std::span<const std::uint8_t> kdf_seed);

[[nodiscard]] std::expected<std::vector<VariantItem>, std::string> parse_variant_dictionary(
    std::span<const std::uint8_t> data);
void append_variant_dictionary(std::vector<std::uint8_t>& out, const std::vector<VariantItem>& items);

}  // namespace velkar::kdbx_file::detail
