// Rewriting the vault file after a change.
//
// The complete new content is produced first; only then is the file at `path` replaced, by a complete and
// flushed copy in one rename (kdbx/replace_file.h). So a failed save leaves the previous file byte for byte
// as it was, and the database in memory is never changed: the caller keeps its change and reports the
// error, and the next successful save writes it.
//
// Does not take the vault lock and does not look at `KdbxState`: the changing operations call it while
// they hold the lock, `kdbx_create` before it takes the lock.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/kdbx_file/database.h"
#include "platform/secret/secret.h"

namespace velkar::kdbx {

// Prefixes of the save's error texts; each is followed by exactly one inserted text.
inline constexpr std::string_view kSaveFailed = "saqlashda xato: ";  // writer, write or flush failed
inline constexpr std::string_view kCannotCreateFile = "faylni yaratib bo'lmadi: ";  // create or rename failed

// Errors: "saqlashda xato: <the KDBX writer's reason>" (for example for a database read from a format other
// than KDBX 4; no file is touched), "faylni yaratib bo'lmadi: <system text>" when the new file cannot be
// created or cannot replace the old one, "saqlashda xato: <system text>" when writing or flushing it fails.
// The system text is "<the OS message> (os error N)".
[[nodiscard]] std::expected<void, std::string> save_database(const kdbx_file::Database& db,
                                                             const std::string& path,
                                                             const secret::SecretText& password);

}  // namespace velkar::kdbx
