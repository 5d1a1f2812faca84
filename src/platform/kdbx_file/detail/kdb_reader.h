// KeePass 1.x (KDB) files, read only, into the same model as KDBX files.
//
// What a KDB file becomes:
// - Settings: format `Format::kdb` with the file's version field (major = high 16 bits, minor = low 16
//   bits, e.g. 3.2 from File::KeePass, 3.4 from KeePass 1.x), cipher AES-256 or Twofish, no
//   compression, AES-KDF with the file's rounds. `write` refuses such a database.
// - The tree: KDB has no root group, so the root is a fresh "Root" with the top-level groups as its
//   children; groups nest by their level. A group's entries come before its subgroups, as in KDBX. An
//   entry whose group id names no group stands in the root. KDB groups have 32-bit ids, not UUIDs: each
//   group gets a random version-4 UUID. Entries keep their 16-byte UUID (a zero one gets a random one).
// - Fields: "Title", "UserName", "URL", "Notes" as plain text, "Password" as protected bytes. A plain
//   field whose bytes are not valid UTF-8 (old KeePassX files) becomes raw bytes, kept byte for byte
//   rather than guessed into some code page.
// - The attachment (at most one per entry) is an attachment in the database's pool with a binary
//   reference under its stored name, as a KDBX file holds it: attachments are not fields, and a name
//   such as "Title" must not collide with one.
// - Times, icons and the no-expiry year 2999 are kept as the KDBX elements they map to. Meta-stream
//   entries (KeePass's own settings stored as entries) are not user data and are left out.
//
// The password is hashed byte for byte as given (UTF-8 text). KeePass 1.x itself hashes the Windows
// code page bytes, so a KeePass 1.x file with a non-ASCII password does not open; File::KeePass, KeePassX
// and the ASCII passwords of KeePass 1.x do.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "platform/kdbx_file/database.h"
#include "platform/kdbx_file/key.h"

namespace velkar::kdbx_file::detail {

inline constexpr std::size_t kKdbHeaderSize = 124;

// The whole file (its first 8 bytes are the KDB signature). Fails with an English reason: the header's
// version or cipher unsupported, the file truncated, the contents hash or padding wrong (a wrong password
// or a damaged file), or the records malformed. May throw what Botan throws; `read` catches it.
[[nodiscard]] std::expected<Database, std::string> read_kdb(std::span<const std::uint8_t> file,
                                                            const Key& key);

}  // namespace velkar::kdbx_file::detail
