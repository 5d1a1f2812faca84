// Zeroing storage in whole pages from the system, for one large secret buffer that is read front to back
// once (the decompressed XML of a database). The part already read can be wiped and handed back while
// the rest is still being read, so an open does not hold the whole document beside what it builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace velkar::secret {

class PageBuffer {
 public:
  // When the pages are made: all at once (cheaper per page, for a buffer that is filled in full) or at
  // their first touch (for room that may stay unused, such as a worst-case output bound).
  enum class Commit { at_once, on_touch };

  PageBuffer() = default;
  // `size` zero bytes. Throws std::bad_alloc when the system gives no pages.
  explicit PageBuffer(std::size_t size, Commit commit = Commit::at_once);
  PageBuffer(PageBuffer&& other) noexcept;
  PageBuffer& operator=(PageBuffer&& other) noexcept;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  // Wipes every byte still held, then unmaps. Here and below, a page that was never touched holds
  // nothing and is not wiped (wiping it would only make it).
  ~PageBuffer();

  [[nodiscard]] std::uint8_t* data() noexcept { return data_; }
  [[nodiscard]] const std::uint8_t* data() const noexcept { return data_; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] std::span<std::uint8_t> bytes() noexcept { return {data_, size_}; }

  // Grows (new bytes are zero) or shrinks (the dropped bytes are wiped). The pages may move. Only for a
  // buffer none of whose front was released. Throws std::bad_alloc.
  void resize(std::size_t size);

  // Wipes the bytes before `offset` and gives the whole pages among them back to the system. Those
  // bytes must not be touched again; the rest keeps its address.
  void release_front(std::size_t offset) noexcept;

 private:
  void free_all() noexcept;
  void scrub_touched(std::size_t from, std::size_t to) noexcept;

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;      // bytes in use, from data_
  std::size_t mapped_ = 0;    // bytes mapped, from data_ (whole pages)
  std::size_t released_ = 0;  // bytes at the front already wiped and unmapped (whole pages)
  Commit commit_ = Commit::at_once;
};

}  // namespace velkar::secret
