// The cryptography of KeePass files, from Botan: hashes, HMAC, the outer ciphers, the inner streams,
// randomness. Functions throw Botan's exceptions; the file reader and writer catch them at their edge.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/kdbx_file/database.h"
#include "platform/secret/secret.h"

namespace Botan {
class StreamCipher;
}

namespace velkar::kdbx_file::detail {

using Key32 = std::array<std::uint8_t, 32>;

// Fixed-size secrets: wiped when they go out of scope.
template <std::size_t N>
struct SecretArray {
  std::array<std::uint8_t, N> bytes{};
  SecretArray() = default;
  SecretArray(const SecretArray&) = default;
  SecretArray& operator=(const SecretArray&) = default;
  ~SecretArray() { secret::scrub(bytes.data(), N); }
  std::uint8_t* data() noexcept { return bytes.data(); }
  const std::uint8_t* data() const noexcept { return bytes.data(); }
  static constexpr std::size_t size() noexcept { return N; }
  operator std::span<const std::uint8_t>() const noexcept { return bytes; }
};

SecretArray<32> sha256(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b = {},
                       std::span<const std::uint8_t> c = {});
SecretArray<64> sha512(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b = {},
                       std::span<const std::uint8_t> c = {});
std::array<std::uint8_t, 32> hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> a,
                                         std::span<const std::uint8_t> b = {},
                                         std::span<const std::uint8_t> c = {});
bool equal_constant_time(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
void random_fill(std::span<std::uint8_t> out);

// The outer cipher over a whole buffer, in place. CBC ciphers add/check PKCS#7 padding; decrypt
// answers false for bad padding (a wrong key or a damaged file).
std::size_t outer_iv_size(Cipher cipher);
void outer_encrypt(Cipher cipher, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                   secret::Bytes& data);
// The same over the first `size` bytes of `buffer`, which has room for 16 more; answers the size of the
// ciphertext.
std::size_t outer_encrypt(Cipher cipher, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                          std::span<std::uint8_t> buffer, std::size_t size);
[[nodiscard]] bool outer_decrypt(Cipher cipher, std::span<const std::uint8_t> key,
                                 std::span<const std::uint8_t> iv, secret::Bytes& data);
// The same over a span: answers the size of the plaintext at its front, or nothing for bad padding.
[[nodiscard]] std::optional<std::size_t> outer_decrypt(Cipher cipher, std::span<const std::uint8_t> key,
                                                       std::span<const std::uint8_t> iv,
                                                       std::span<std::uint8_t> data);

// The inner random stream that protects field values, consumed in document order.
class InnerStream {
 public:
  InnerStream(kdbx_file::InnerStream kind, std::span<const std::uint8_t> key);
  ~InnerStream();
  InnerStream(const InnerStream&) = delete;
  InnerStream& operator=(const InnerStream&) = delete;
  void apply(std::uint8_t* data, std::size_t size);

 private:
  std::unique_ptr<Botan::StreamCipher> cipher_;
};

}  // namespace velkar::kdbx_file::detail
