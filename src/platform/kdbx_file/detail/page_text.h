// An append-only text in zeroing pages, for the one large text a save builds (the inner header and the
// XML). Growing moves the pages instead of copying them, so no old copy is left to wipe.
#pragma once

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "platform/secret/page_buffer.h"

namespace velkar::kdbx_file::detail {

class PageText {
 public:
  explicit PageText(std::size_t capacity = std::size_t{1} << 20)
      : pages_(std::max<std::size_t>(capacity, 4096)) {}

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] char* data() noexcept { return reinterpret_cast<char*>(pages_.data()); }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept { return {pages_.data(), size_}; }

  void append(const char* text, std::size_t n) {
    make_room(n);
    std::memcpy(data() + size_, text, n);
    size_ += n;
  }
  PageText& operator+=(std::string_view text) {
    append(text.data(), text.size());
    return *this;
  }
  PageText& operator+=(char c) {
    make_room(1);
    data()[size_++] = c;
    return *this;
  }
  // The pages, cut to the text's size; the text is left empty.
  [[nodiscard]] secret::PageBuffer take() && {
    pages_.resize(size_);
    size_ = 0;
    return std::move(pages_);
  }
  // Grows (the new bytes are zero) or shrinks the text.
  void resize(std::size_t n) {
    if (n > size_) make_room(n - size_);
    if (n < size_) std::memset(data() + n, 0, size_ - n);
    size_ = n;
  }

 private:
  void make_room(std::size_t more) {
    if (pages_.size() - size_ >= more) return;
    pages_.resize(std::max(pages_.size() * 2, size_ + more));
  }

  secret::PageBuffer pages_;
  std::size_t size_ = 0;
};

}  // namespace velkar::kdbx_file::detail
