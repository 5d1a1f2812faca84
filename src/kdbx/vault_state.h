// The one shared vault state and the way every vault operation reaches it.
//
// `KdbxState` is one lock around an optional `OpenVault`: empty at start, and empty means locked. Every
// vault operation takes the lock first and holds it for its whole run, the save of a changing operation
// included; `kdbx_open` and `kdbx_create` do their slow work without it and take it only to swap the vault
// in. Requests arrive one at a time, so the lock is never contended; the rules hold all the same if they
// ever run side by side.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/kdbx_file/database.h"
#include "platform/secret/secret.h"

namespace velkar::kdbx {

// The answer of every operation that needs an open vault while none is open.
inline constexpr std::string_view kNotOpen = "kdbx ochilmagan (avval unlock qiling)";

// The open vault, put in place and released as a whole. Releasing it wipes the master password and the
// database's protected values.
struct OpenVault {
  kdbx_file::Database db;
  std::string path;                    // exactly as the page gave it: every save writes to it
  secret::SecretText master_password;  // every save builds the key from it
};

class KdbxState {
 public:
  KdbxState() = default;
  KdbxState(const KdbxState&) = delete;
  KdbxState& operator=(const KdbxState&) = delete;

  // Holding the vault lock. The lock is released when the access ends, or earlier by `unlock` (the
  // Telegram notification lets it go before it sends its message).
  class Access {
   public:
    explicit Access(KdbxState& state) : lock_(state.mutex_), vault_(state.vault_) {}
    [[nodiscard]] std::optional<OpenVault>& vault() { return vault_; }
    void unlock() { lock_.unlock(); }

   private:
    std::unique_lock<std::mutex> lock_;
    std::optional<OpenVault>& vault_;
  };

  // Vault-access step 1: take the lock, waiting for it if another operation holds it.
  [[nodiscard]] Access access() { return Access(*this); }

 private:
  std::mutex mutex_;
  std::optional<OpenVault> vault_;
};

// The vault-access steps of an operation that needs an open vault: takes the lock, fails with `kNotOpen`
// when no vault is open (nothing else happens), else runs `work` on the open vault while holding the lock.
// `work` returns std::expected<T, std::string>.
template <class Work>
auto with_open_vault(KdbxState& state, Work&& work) -> std::invoke_result_t<Work, OpenVault&> {
  auto access = state.access();
  if (!access.vault()) return std::unexpected(std::string(kNotOpen));
  return std::forward<Work>(work)(*access.vault());
}

// The number of entries directly in the root group's list of children; groups there are passed over and
// nothing inside a group is counted.
[[nodiscard]] std::uint64_t record_count(const kdbx_file::Database& db);

}  // namespace velkar::kdbx
