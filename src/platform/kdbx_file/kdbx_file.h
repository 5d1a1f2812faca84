// Reading and writing KeePass database files, whole files in memory.
//
// Read: KDBX 4.0/4.1 and KDBX 3.0/3.1 with AES-256, Twofish or ChaCha20, AES-KDF or Argon2d/Argon2id,
// GZip or no compression, Salsa20 or ChaCha20 inner streams; KeePass 1.x (KDB) files with AES or Twofish
// (detail/kdb_reader.h says what they become). Write: KDBX 4 with the database's own
// settings and fresh random seeds, salt, IV and inner stream key on every call.
// Failures are one English text that names the check that failed; no secret is ever part of it.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "platform/kdbx_file/database.h"
#include "platform/kdbx_file/key.h"

namespace velkar::kdbx_file {

// The whole file content, and the key. A wrong key, a damaged file and an unsupported format each fail.
[[nodiscard]] std::expected<Database, std::string> read(std::span<const std::uint8_t> file, const Key& key);

// The complete file content. A database read from any format other than KDBX 4 is refused.
// Never changes the database.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> write(const Database& db, const Key& key);

}  // namespace velkar::kdbx_file
