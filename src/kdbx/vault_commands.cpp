#include "kdbx/vault_commands.h"

#include <cerrno>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kdbx/file_descriptor.h"
#include "kdbx/os_error.h"
#include "kdbx/save_database.h"
#include "platform/json/writer.h"
#include "platform/kdbx_file/kdbx_file.h"
#include "platform/kdbx_file/key.h"

namespace velkar::kdbx {
namespace {

// The whole content through an open descriptor; the errno of a failed read.
std::expected<std::vector<std::uint8_t>, int> read_all(int fd) {
  std::vector<std::uint8_t> content;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    content.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got == 0) return content;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    content.insert(content.end(), chunk, chunk + got);
  }
}

// The whole file, opened for this read alone and closed before the content is decrypted.
std::expected<std::vector<std::uint8_t>, std::string> read_vault_file(const std::string& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(std::string(kCannotOpenFile) + os_error_text(errno));
  auto content = read_all(file.get());
  // A read error is one of the reader's failures (a directory opens, but does not read).
  if (!content) return std::unexpected(std::string(kWrongPasswordOrBroken) + os_error_text(content.error()));
  return std::move(*content);
}

// Puts the new vault in place under the lock; the previous one is released without a save, which wipes its
// master password.
void swap_in(KdbxState& state, OpenVault vault) {
  std::optional<OpenVault> previous;
  {
    auto access = state.access();
    previous = std::exchange(access.vault(), std::move(vault));
  }
}

}  // namespace

std::expected<void, std::string> kdbx_create(std::string path, secret::SecretText master_password,
                                             KdbxState& state) {
  // lstat, not stat: a dangling symbolic link stands under the name too, and the save's rename would put
  // the new file in its place.
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0) return std::unexpected(std::string(kFileExists));

  kdbx_file::Database db = kdbx_file::new_database();
  if (auto saved = save_database(db, path, master_password); !saved) return std::unexpected(saved.error());

  swap_in(state, OpenVault{std::move(db), std::move(path), std::move(master_password)});
  return {};
}

std::expected<std::uint64_t, std::string> kdbx_open(std::string path, secret::SecretText master_password,
                                                    KdbxState& state) {
  auto content = read_vault_file(path);
  if (!content) return std::unexpected(std::move(content.error()));

  std::expected<kdbx_file::Database, std::string> db;
  {
    const auto key = kdbx_file::Key::from_password(master_password.view());
    db = kdbx_file::read(*content, key);
  }
  if (!db) return std::unexpected(std::string(kWrongPasswordOrBroken) + db.error());

  const std::uint64_t count = record_count(*db);
  swap_in(state, OpenVault{std::move(*db), std::move(path), std::move(master_password)});
  return count;
}

std::expected<void, std::string> kdbx_lock(KdbxState& state) {
  std::optional<OpenVault> released;
  auto access = state.access();
  released.swap(access.vault());
  return {};
}

std::expected<VaultStatus, std::string> kdbx_status(KdbxState& state) {
  auto access = state.access();
  const auto& vault = access.vault();
  if (!vault) return VaultStatus{};
  return VaultStatus{true, vault->path, record_count(vault->db)};
}

std::string status_response_body(const VaultStatus& status) {
  std::string out;
  json::Writer(out)
      .begin_object()
      .member("open", status.open)
      .member_or_null("path", status.path)
      .member("count", status.count)
      .end_object();
  return out;
}

}  // namespace velkar::kdbx
