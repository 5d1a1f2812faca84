#include "platform/kdbx_file/detail/kdf.h"

#include <argon2.h>
#include <botan/block_cipher.h>

#include <limits>

namespace velkar::kdbx_file::detail {
namespace {

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Fuzz builds only: a mutated cost field must not make one input run for minutes.
constexpr std::uint64_t kMaxRounds = 10'000;
constexpr std::uint64_t kMaxArgon2Iterations = 100;
constexpr std::uint64_t kMaxArgon2Memory = std::uint64_t{8} << 20;
#else
// KeePassXC keeps rounds and iterations in a signed 32-bit integer; more would run for hours.
constexpr std::uint64_t kMaxRounds = std::numeric_limits<std::int32_t>::max();
// No KeePass program offers more; a file asking for more is hostile or damaged.
constexpr std::uint64_t kMaxArgon2Memory = std::uint64_t{4} << 30;
constexpr std::uint64_t kMaxArgon2Iterations = kMaxRounds;
#endif

SecretArray<32> aes_kdf(std::span<const std::uint8_t> seed, std::uint64_t rounds,
                        const SecretArray<32>& composite) {
  auto aes = Botan::BlockCipher::create_or_throw("AES-256");
  aes->set_key(seed.data(), seed.size());
  SecretArray<32> state = composite;
  // Both 16-byte halves are encrypted independently; a batch of rounds per call keeps the pipeline full.
  for (std::uint64_t i = 0; i < rounds; ++i) aes->encrypt_n(state.data(), state.data(), 2);
  return sha256(state);
}

}  // namespace

SecretArray<32> composite_key(const Key& key) {
  const auto inner = sha256(key.password().bytes());
  return sha256(inner);
}

std::expected<SecretArray<32>, std::string> transform_key(const KdfSettings& kdf,
                                                          std::span<const std::uint8_t> seed,
                                                          const SecretArray<32>& composite) {
  if (kdf.kind == KdfKind::aes_kdf) {
    if (seed.size() != 32) return std::unexpected(std::string("the AES-KDF seed is not 32 bytes long"));
    if (kdf.aes_rounds > kMaxRounds)
      return std::unexpected("the AES-KDF round count " + std::to_string(kdf.aes_rounds) + " is too large");
    return aes_kdf(seed, kdf.aes_rounds, composite);
  }
  if (kdf.version != 0x10 && kdf.version != 0x13)
    return std::unexpected("unsupported Argon2 version " + std::to_string(kdf.version));
  if (kdf.iterations == 0 || kdf.iterations > kMaxArgon2Iterations)
    return std::unexpected("unsupported Argon2 iteration count " + std::to_string(kdf.iterations));
  if (kdf.memory_bytes > kMaxArgon2Memory)
    return std::unexpected("the Argon2 memory of " + std::to_string(kdf.memory_bytes) +
                           " bytes is more than this reader allows (4 GiB)");
  if (kdf.lanes == 0 || kdf.lanes > 0xFFFFFF)
    return std::unexpected("unsupported Argon2 lane count " + std::to_string(kdf.lanes));
  if (seed.size() < 8) return std::unexpected(std::string("the Argon2 salt is shorter than 8 bytes"));

  std::span<const std::uint8_t> secret_key, associated;
  for (const auto& item : kdf.kept) {
    if (item.type != 0x42) continue;
    if (item.name == "K") secret_key = item.value;
    if (item.name == "A") associated = item.value;
  }

  SecretArray<32> out;
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = 32;
  ctx.pwd = const_cast<std::uint8_t*>(composite.data());
  ctx.pwdlen = 32;
  ctx.salt = const_cast<std::uint8_t*>(seed.data());
  ctx.saltlen = static_cast<std::uint32_t>(seed.size());
  ctx.secret = secret_key.empty() ? nullptr : const_cast<std::uint8_t*>(secret_key.data());
  ctx.secretlen = static_cast<std::uint32_t>(secret_key.size());
  ctx.ad = associated.empty() ? nullptr : const_cast<std::uint8_t*>(associated.data());
  ctx.adlen = static_cast<std::uint32_t>(associated.size());
  ctx.t_cost = static_cast<std::uint32_t>(kdf.iterations);
  ctx.m_cost = static_cast<std::uint32_t>(kdf.memory_bytes / 1024);
  ctx.lanes = kdf.lanes;
  // One thread: the lanes' segments are short, and starting threads per segment costs more than it saves.
  ctx.threads = 1;
  ctx.version = kdf.version;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  const int rc = argon2_ctx(&ctx, kdf.kind == KdfKind::argon2id ? Argon2_id : Argon2_d);
  if (rc != ARGON2_OK) return std::unexpected(std::string("Argon2 failed: ") + argon2_error_message(rc));
  return out;
}

}  // namespace velkar::kdbx_file::detail
