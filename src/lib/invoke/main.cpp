// velkar-invoke: reads request lines from standard input, writes one reply line each to standard output,
// written at once, and exits 0 at the end of input (1 when standard output is gone). One process keeps one
// vault state for its whole life.
#include <cerrno>
#include <string>
#include <string_view>

#include <unistd.h>

#include "kdbx/vault_state.h"
#include "lib/invoke/driver.h"
#include "platform/secret/secret.h"

namespace {

// Input is read into zeroing storage: request lines carry master passwords, and a growing buffer must
// not leave copies behind.
class LineReader {
 public:
  // The next line without its line break, or false at the end of input. A last line without a line
  // break still counts.
  bool next(std::string_view& line) {
    discard_consumed();
    for (;;) {
      for (; scanned_ < buffer_.size(); ++scanned_) {
        if (buffer_[scanned_] == '\n') {
          line = {reinterpret_cast<const char*>(buffer_.data()), scanned_};
          consumed_ = ++scanned_;
          return true;
        }
      }
      if (eof_) {
        if (buffer_.empty()) return false;
        line = {reinterpret_cast<const char*>(buffer_.data()), buffer_.size()};
        consumed_ = scanned_ = buffer_.size();
        return true;
      }
      fill();
    }
  }

 private:
  void fill() {
    const std::size_t old_size = buffer_.size();
    buffer_.resize(old_size + kChunk);
    ssize_t got;
    do {
      got = ::read(STDIN_FILENO, buffer_.data() + old_size, kChunk);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      eof_ = true;
      got = 0;
    }
    velkar::secret::scrub(buffer_.data() + old_size + got, kChunk - static_cast<std::size_t>(got));
    buffer_.resize(old_size + static_cast<std::size_t>(got));
  }

  void discard_consumed() {
    if (consumed_ == 0) return;
    velkar::secret::scrub(buffer_.data(), consumed_);
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_));
    scanned_ -= consumed_;
    consumed_ = 0;
  }

  static constexpr std::size_t kChunk = 64 * 1024;
  velkar::secret::Bytes buffer_;
  std::size_t consumed_ = 0;  // bytes of the lines already handed out
  std::size_t scanned_ = 0;   // bytes already searched for a line break
  bool eof_ = false;
};

bool write_all(std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

int main() {
  velkar::kdbx::KdbxState state;
  const velkar::kdbx::AppHandle app = velkar::invoke::app_handle_from_environment();
  LineReader input;
  std::string_view line;
  while (input.next(line)) {
    std::string reply = velkar::invoke::handle_line(line, state, app);
    reply += '\n';
    // Straight to the descriptor, unbuffered: each reply is out before the next request is read, and a
    // revealed value leaves no copy in a stdio buffer.
    if (!write_all(reply)) return 1;
    velkar::secret::wipe(reply);
  }
  return 0;
}
