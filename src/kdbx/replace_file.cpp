#include "kdbx/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kdbx/os_error.h"

namespace velkar::kdbx {
namespace {

constexpr mode_t kNewFileMode = 0600;  // a vault names every secret it holds: never world-readable
constexpr int kNameAttempts = 64;

std::unexpected<ReplaceError> failure(ReplaceStage stage, int errnum) {
  return std::unexpected(ReplaceError{stage, os_error_text(errnum)});
}

std::string folder_of(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? std::string(".") : folder;
}

std::string random_suffix() {
  unsigned char bytes[8] = {};
  ssize_t got = ::getrandom(bytes, sizeof bytes, 0);
  if (got != static_cast<ssize_t>(sizeof bytes)) {
    // Uniqueness comes from O_EXCL; the randomness only keeps retries rare.
    static unsigned counter = 0;
    unsigned mix = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter;
    for (auto& b : bytes) b = static_cast<unsigned char>(mix >>= 3);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

// The new file until it is renamed into place: closed and removed on every path that does not commit it.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    close_fd();
    if (!name_.empty()) ::unlink(name_.c_str());
  }

  // Creates a file no other file has the name of, in `folder`; returns the errno of the last attempt.
  int create(const std::string& folder, mode_t mode) {
    int last = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts && last == EEXIST; ++attempt) {
      std::string name = folder + "/.velkar-save-" + random_suffix() + ".tmp";
      fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd_ >= 0) {
        name_ = std::move(name);
        return 0;
      }
      last = errno;
    }
    return last;
  }

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

  // Closes the descriptor; a failed close can mean lost data on some file systems.
  int close_fd() {
    if (fd_ < 0) return 0;
    int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

  void commit() { name_.clear(); }

 private:
  int fd_ = -1;
  std::string name_;
};

int write_all(int fd, std::span<const std::uint8_t> content) {
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    content = content.subspan(static_cast<std::size_t>(written));
  }
  return 0;
}

void sync_folder(const std::string& folder) {
  // Best effort: the rename has happened and cannot be taken back, so a folder that cannot be flushed does
  // not turn the save into a failure.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::expected<void, ReplaceError> replace_file(const std::string& path,
                                               std::span<const std::uint8_t> content) {
  const std::string folder = folder_of(path);

  // Keep the mode (and, where allowed, the owner) of a file that is being replaced.
  struct stat old_file {};
  const bool replacing = ::stat(path.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode);

  TempFile temp;
  if (int err = temp.create(folder, kNewFileMode); err != 0) return failure(ReplaceStage::create, err);
  if (replacing) {
    ::fchmod(temp.fd(), old_file.st_mode & 07777);
    struct stat fresh {};
    if (::fstat(temp.fd(), &fresh) == 0 &&
        (fresh.st_uid != old_file.st_uid || fresh.st_gid != old_file.st_gid))
      (void)::fchown(temp.fd(), old_file.st_uid, old_file.st_gid);
  }

  if (int err = write_all(temp.fd(), content); err != 0) return failure(ReplaceStage::write, err);
  if (::fsync(temp.fd()) != 0) return failure(ReplaceStage::write, errno);
  if (int err = temp.close_fd(); err != 0) return failure(ReplaceStage::write, err);

  if (::rename(temp.name().c_str(), path.c_str()) != 0) return failure(ReplaceStage::replace, errno);
  temp.commit();
  sync_folder(folder);
  return {};
}

}  // namespace velkar::kdbx
