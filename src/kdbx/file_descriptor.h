// A descriptor opened for one operation and closed when it goes out of scope.
#pragma once

#include <unistd.h>

namespace velkar::kdbx {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}  // a negative fd (a failed open) is held as is
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const noexcept { return fd_; }

 private:
  int fd_;
};

}  // namespace velkar::kdbx
