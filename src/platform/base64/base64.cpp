#include "platform/base64/base64.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

namespace velkar::base64 {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kPad = '=';

// Two symbols per 12 bits: one lookup per half of a 3-byte group.
constexpr std::array<char, 8192> kPairs = [] {
  std::array<char, 8192> pairs{};
  for (std::size_t i = 0; i < 4096; ++i) {
    pairs[2 * i] = kAlphabet[i >> 6];
    pairs[2 * i + 1] = kAlphabet[i & 63];
  }
  return pairs;
}();

// One table per place in a group, each value already shifted into place, so a group decodes with four
// loads and three ORs. A byte outside the alphabet sets bit 24 in every table: one test per group.
constexpr std::uint32_t kBad = 1u << 24;
using DecodeTable = std::array<std::uint32_t, 256>;

constexpr DecodeTable make_table(unsigned shift) {
  DecodeTable table{};
  table.fill(kBad);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint32_t>(i) << shift;
  }
  return table;
}

constexpr DecodeTable kD0 = make_table(18);
constexpr DecodeTable kD1 = make_table(12);
constexpr DecodeTable kD2 = make_table(6);
constexpr DecodeTable kD3 = make_table(0);

constexpr bool is_symbol(std::uint8_t byte) {
  return kD3[byte] != kBad;
}

std::size_t encoded_size(std::size_t n) {
  return (n + 2) / 3 * 4;
}
std::size_t decoded_capacity(std::size_t n) {
  return (n + 3) / 4 * 3;
}

void encode_into(const std::uint8_t* in, std::size_t n, char* out) {
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, out += 4) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    std::memcpy(out, &kPairs[2 * (v >> 12)], 2);
    std::memcpy(out + 2, &kPairs[2 * (v & 0xfff)], 2);
  }
  const std::size_t rest = n - i;
  if (rest == 0) return;
  const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (rest == 2 ? std::uint32_t{in[i + 1]} << 8 : 0u);
  out[0] = kAlphabet[v >> 18];
  out[1] = kAlphabet[(v >> 12) & 63];
  out[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
  out[3] = '=';
}

std::string invalid_symbol(std::uint8_t byte, std::size_t offset) {
  return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

std::uint32_t decode_group(const std::uint8_t* p) {
  return kD0[p[0]] | kD1[p[1]] | kD2[p[2]] | kD3[p[3]];
}

void put_group(std::uint32_t v, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(v >> 16);
  out[1] = static_cast<std::uint8_t>(v >> 8);
  out[2] = static_cast<std::uint8_t>(v);
}

// The first byte in [begin, end) that is not a symbol; the caller knows there is one.
std::string first_invalid(const std::uint8_t* text, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    if (!is_symbol(text[i])) return invalid_symbol(text[i], i);
  }
  return invalid_symbol(text[end - 1], end - 1);  // unreachable while the tables are consistent
}

// Decodes `text` into `out`, which holds at least decoded_capacity(text.size()) bytes; answers the
// number of bytes written. On failure `out` may hold partial output.
std::expected<std::size_t, std::string> decode_into(std::string_view text, std::uint8_t* out) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  if (n == 0) return 0;
  const std::size_t last_len = n % 4 == 0 ? 4 : n % 4;
  const std::size_t body = n - last_len;  // bytes in the groups before the last one

  // Hot path: four groups per test of the error bit; a failed block is scanned again for its offset.
  std::size_t i = 0;
  std::uint8_t* o = out;
  for (; i + 16 <= body; i += 16, o += 12) {
    const std::uint32_t a = decode_group(in + i);
    const std::uint32_t b = decode_group(in + i + 4);
    const std::uint32_t c = decode_group(in + i + 8);
    const std::uint32_t d = decode_group(in + i + 12);
    if (((a | b | c | d) & kBad) != 0) return std::unexpected(first_invalid(in, i, i + 16));
    put_group(a, o);
    put_group(b, o + 3);
    put_group(c, o + 6);
    put_group(d, o + 9);
  }
  for (; i < body; i += 4, o += 3) {
    const std::uint32_t v = decode_group(in + i);
    if ((v & kBad) != 0) return std::unexpected(first_invalid(in, i, i + 4));
    put_group(v, o);
  }

  // The last group: symbols, then at most two "=" in its third and fourth places.
  std::size_t symbols = 0;
  std::size_t first_pad = 0;
  std::size_t pads = 0;
  for (std::size_t k = 0; k < last_len; ++k) {
    const std::uint8_t byte = in[body + k];
    if (byte == kPad) {
      if (k < 2) return std::unexpected(invalid_symbol(byte, body + k));
      if (pads++ == 0) first_pad = body + k;
    } else if (!is_symbol(byte)) {
      return std::unexpected(invalid_symbol(byte, body + k));
    } else if (pads > 0) {
      return std::unexpected(invalid_symbol(kPad, first_pad));
    } else {
      ++symbols;
    }
  }
  if (symbols == 1) return std::unexpected("Invalid input length: " + std::to_string(n));
  if (symbols + pads != 4) return std::unexpected(std::string("Invalid padding"));

  std::uint32_t v = 0;
  for (std::size_t k = 0; k < symbols; ++k) v |= kD3[in[body + k]] << (18 - 6 * k);
  const std::size_t bytes = symbols - 1;  // 2 symbols carry 1 byte, 3 carry 2, 4 carry 3
  const std::uint32_t unused = v & (0xffffffu >> (8 * bytes));
  if (unused != 0) {
    const std::size_t at = body + symbols - 1;
    return std::unexpected("Invalid last symbol " + std::to_string(in[at]) + ", offset " +
                           std::to_string(at) + ".");
  }
  for (std::size_t k = 0; k < bytes; ++k) o[k] = static_cast<std::uint8_t>(v >> (16 - 8 * k));
  return static_cast<std::size_t>(o - out) + bytes;
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  const std::size_t size = encoded_size(bytes.size());
  text.resize_and_overwrite(size, [&](char* out, std::size_t) {
    encode_into(bytes.data(), bytes.size(), out);
    return size;
  });
  return text;
}

std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text) {
  std::vector<std::uint8_t> bytes(decoded_capacity(text.size()));
  auto size = decode_into(text, bytes.data());
  if (!size) return std::unexpected(std::move(size.error()));
  bytes.resize(*size);
  return bytes;
}

secret::SecretBytes encode_secret(std::span<const std::uint8_t> bytes) {
  secret::Bytes text(encoded_size(bytes.size()));
  encode_into(bytes.data(), bytes.size(), reinterpret_cast<char*>(text.data()));
  return secret::SecretBytes(std::move(text));
}

std::expected<secret::SecretBytes, std::string> decode_secret(std::string_view text) {
  secret::Bytes bytes(decoded_capacity(text.size()));
  auto size = decode_into(text, bytes.data());
  if (!size) return std::unexpected(std::move(size.error()));
  bytes.resize(*size);
  return secret::SecretBytes(std::move(bytes));
}

}  // namespace velkar::base64
