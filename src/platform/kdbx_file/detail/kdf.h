// Key derivation: the password-only composite key and the KDFs (AES-KDF, Argon2d, Argon2id).
#pragma once

#include <expected>
#include <span>
#include <string>

#include "platform/kdbx_file/database.h"
#include "platform/kdbx_file/detail/crypto.h"
#include "platform/kdbx_file/key.h"

namespace velkar::kdbx_file::detail {

// KDBX: SHA-256 over the SHA-256 of the password bytes (the one key component).
SecretArray<32> composite_key(const Key& key);

// The transformed key. `seed` is the AES-KDF seed or the Argon2 salt. Fails with a reason for settings
// no reader should run (rounds or memory beyond what KeePass programs allow).
[[nodiscard]] std::expected<SecretArray<32>, std::string> transform_key(const KdfSettings& kdf,
                                                                        std::span<const std::uint8_t> seed,
                                                                        const SecretArray<32>& composite);

}  // namespace velkar::kdbx_file::detail
