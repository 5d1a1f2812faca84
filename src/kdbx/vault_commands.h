// The four commands that create, open, lock and report the vault.
//
// Each takes its decoded arguments in the command table's order, then the vault state, and answers its
// value or one error text. A master password handed in is owned by the command: it becomes the open
// vault's `master_password` on success and is wiped on every other path (SecretText wipes itself).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kdbx/vault_state.h"
#include "platform/secret/secret.h"

namespace velkar::kdbx {

inline constexpr std::string_view kFileExists = "fayl allaqachon mavjud — boshqa nom tanlang";
inline constexpr std::string_view kCannotOpenFile = "faylni ochib bo'lmadi: ";              // + system text
inline constexpr std::string_view kWrongPasswordOrBroken = "parol xato yoki fayl buzuq: ";  // + reason

// Creates a new vault file at `path` (which must not exist: anything standing under the name is refused,
// a dangling symbolic link included) with the new-vault settings, and makes it the open vault. The previous
// vault, if any, is released without a save, and only once the new file is written; a failure leaves it open.
[[nodiscard]] std::expected<void, std::string> kdbx_create(std::string path,
                                                           secret::SecretText master_password,
                                                           KdbxState& state);

// Reads and decrypts the file at `path` and makes it the open vault; answers its record count. A failure
// leaves the open vault, if any, as it was.
[[nodiscard]] std::expected<std::uint64_t, std::string> kdbx_open(std::string path,
                                                                  secret::SecretText master_password,
                                                                  KdbxState& state);

// Releases the open vault without saving; with none open it succeeds and changes nothing.
[[nodiscard]] std::expected<void, std::string> kdbx_lock(KdbxState& state);

struct VaultStatus {
  bool open = false;
  std::optional<std::string> path;  // the open vault's path, character for character; null when locked
  std::uint64_t count = 0;          // its record count; 0 when locked
};

[[nodiscard]] std::expected<VaultStatus, std::string> kdbx_status(KdbxState& state);

// {"open":true,"path":"...","count":3}: compact, members in this order, `path` null (never left out).
[[nodiscard]] std::string status_response_body(const VaultStatus& status);

}  // namespace velkar::kdbx
