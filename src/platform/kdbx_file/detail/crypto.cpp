/*
 * Cryptographic helpers built on Botan: hashes and HMAC over up to three spans, constant-time
 * comparison, system randomness, the outer cipher and the inner stream. The outer cipher is either
 * ChaCha20 as a stream or AES-256/Twofish in CBC mode, with PKCS#7 padding added and checked here
 * rather than by Botan. Every free function creates a fresh Botan object by name, so no state
 * carries between calls. InnerStream is the exception: its keystream advances with each apply, so
 * values must be applied in the same order when reading and when writing.
 */
#include "platform/kdbx_file/detail/crypto.h"

#include <algorithm>

#include <botan/cipher_mode.h>
#include <botan/hash.h>
#include <botan/mac.h>
#include <botan/mem_ops.h>
#include <botan/stream_cipher.h>
#include <botan/system_rng.h>

namespace velkar::kdbx_file::detail {
namespace {

// Feeds a, b and c in that order, so the result is the hash of their concatenation; unused spans
// contribute nothing.
template <std::size_t N>
SecretArray<N> hash(const char* name, std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                    std::span<const std::uint8_t> c) {
  auto h = Botan::HashFunction::create_or_throw(name);
  h->update(a.data(), a.size());
  h->update(b.data(), b.size());
  h->update(c.data(), c.size());
  SecretArray<N> out;
  h->final(out.data());
  return out;
}

// Any cipher other than Twofish maps to AES-256. Both outer functions handle ChaCha20 before
// calling this.
const char* cbc_name(Cipher cipher) {
  return cipher == Cipher::twofish ? "Twofish/CBC/NoPadding" : "AES-256/CBC/NoPadding";
}

}  // namespace

SecretArray<32> sha256(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                       std::span<const std::uint8_t> c) {
  return hash<32>("SHA-256", a, b, c);
}

SecretArray<64> sha512(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                       std::span<const std::uint8_t> c) {
  return hash<64>("SHA-512", a, b, c);
}

// The MAC is returned in a plain std::array, not a SecretArray, so it is not scrubbed when it goes
// out of scope.
std::array<std::uint8_t, 32> hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> a,
                                         std::span<const std::uint8_t> b, std::span<const std::uint8_t> c) {
  auto mac = Botan::MessageAuthenticationCode::create_or_throw("HMAC(SHA-256)");
  mac->set_key(key.data(), key.size());
  mac->update(a.data(), a.size());
  mac->update(b.data(), b.size());
  mac->update(c.data(), c.size());
  std::array<std::uint8_t, 32> out{};
  mac->final(out.data());
  return out;
}

// A length mismatch returns false without comparing; only contents of equal length are compared in
// constant time.
bool equal_constant_time(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return a.size() == b.size() && Botan::constant_time_compare(a.data(), b.data(), a.size());
}

void random_fill(std::span<std::uint8_t> out) {
  Botan::system_rng().randomize(out.data(), out.size());
}

// ChaCha20 takes a 12-byte nonce; the CBC ciphers take one 16-byte block as their IV.
std::size_t outer_iv_size(Cipher cipher) {
  return cipher == Cipher::chacha20 ? 12 : 16;
}

std::size_t outer_encrypt(Cipher cipher, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                          std::span<std::uint8_t> buffer, std::size_t size) {
  // The stream cipher encrypts in place and keeps the size, so the 16 spare bytes go unused.
  if (cipher == Cipher::chacha20) {
    auto c = Botan::StreamCipher::create_or_throw("ChaCha(20)");
    c->set_key(key.data(), key.size());
    c->set_iv(iv.data(), iv.size());
    c->cipher1(buffer.data(), size);
    return size;
  }
  // For example, size 20 gives pad 12 and a 32-byte ciphertext, while size 32 gives pad 16 and 48
  // bytes. This is why `buffer` needs 16 bytes of room past `size`.
  const std::size_t pad = 16 - size % 16;  // PKCS#7 always adds 1..16 bytes
  std::fill_n(buffer.data() + size, pad, static_cast<std::uint8_t>(pad));
  // The mode is created with NoPadding because the padding has already been written by hand above.
  auto mode = Botan::Cipher_Mode::create_or_throw(cbc_name(cipher), Botan::ENCRYPTION);
  mode->set_key(key.data(), key.size());
  mode->start(iv.data(), iv.size());
  mode->process(buffer.data(), size + pad);
  return size + pad;
}

void outer_encrypt(Cipher cipher, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                   secret::Bytes& data) {
  const std::size_t size = data.size();
  // The buffer first grows by 16 to give room for padding, then shrinks to the length the cipher
  // reports.
  data.resize(size + 16);
  data.resize(outer_encrypt(cipher, key, iv, std::span<std::uint8_t>(data), size));
}

std::optional<std::size_t> outer_decrypt(Cipher cipher, std::span<const std::uint8_t> key,
                                         std::span<const std::uint8_t> iv, std::span<std::uint8_t> data) {
  if (cipher == Cipher::chacha20) {
    auto c = Botan::StreamCipher::create_or_throw("ChaCha(20)");
    c->set_key(key.data(), key.size());
    c->set_iv(iv.data(), iv.size());
    c->cipher1(data.data(), data.size());
    return data.size();
  }
  // CBC ciphertext must be a non-empty whole number of 16-byte blocks.
  if (data.empty() || data.size() % 16 != 0) return std::nullopt;
  auto mode = Botan::Cipher_Mode::create_or_throw(cbc_name(cipher), Botan::DECRYPTION);
  mode->set_key(key.data(), key.size());
  mode->start(iv.data(), iv.size());
  mode->process(data.data(), data.size());
  // The last byte gives the pad length, which must be between 1 and 16, and every pad byte must
  // equal it. For example, a final byte of 0x04 requires the last four bytes to be 0x04 and leaves
  // size minus 4.
  const std::uint8_t pad = data.back();
  if (pad == 0 || pad > 16) return std::nullopt;
  for (std::size_t i = data.size() - pad; i < data.size(); ++i)
    if (data[i] != pad) return std::nullopt;
  return data.size() - pad;
}

bool outer_decrypt(Cipher cipher, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                   secret::Bytes& data) {
  // The bytes are decrypted in place; the vector is trimmed only when the padding checks out.
  const auto size = outer_decrypt(cipher, key, iv, std::span<std::uint8_t>(data));
  if (!size) return false;
  data.resize(*size);
  return true;
}

// Salsa20 is keyed with the SHA-256 of the key and a fixed 8-byte nonce. ChaCha20 takes its
// 32-byte key and 12-byte nonce from the first 44 bytes of the key's SHA-512.
InnerStream::InnerStream(kdbx_file::InnerStream kind, std::span<const std::uint8_t> key) {
  if (kind == kdbx_file::InnerStream::salsa20) {
    static constexpr std::uint8_t kNonce[8] = {0xE8, 0x30, 0x09, 0x4B, 0x97, 0x20, 0x5D, 0x2A};
    const auto k = sha256(key);
    cipher_ = Botan::StreamCipher::create_or_throw("Salsa20");
    cipher_->set_key(k.data(), k.size());
    cipher_->set_iv(kNonce, sizeof kNonce);
  } else {
    const auto h = sha512(key);
    cipher_ = Botan::StreamCipher::create_or_throw("ChaCha(20)");
    cipher_->set_key(h.data(), 32);
    cipher_->set_iv(h.data() + 32, 12);
  }
}

// Defined here, where Botan::StreamCipher is a complete type, as unique_ptr's deleter needs; the
// header only forward-declares it.
InnerStream::~InnerStream() = default;

void InnerStream::apply(std::uint8_t* data, std::size_t size) {
  // A zero-length apply skips the call and leaves the keystream where it was.
  if (size != 0) cipher_->cipher1(data, size);
}

}  // namespace velkar::kdbx_file::detail
