#include "platform/secret/page_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cassert>
#include <new>
#include <utility>

#include "platform/secret/secret.h"

namespace velkar::secret {
namespace {

std::size_t page_size() noexcept {
  static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

std::size_t round_up_to_pages(std::size_t n) {
  const std::size_t page = page_size();
  if (n > SIZE_MAX - page) throw std::bad_alloc();
  return (n + page - 1) / page * page;
}

}  // namespace

PageBuffer::PageBuffer(std::size_t size) {
  resize(size);
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      released_(std::exchange(other.released_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  if (this != &other) {
    free_all();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
    released_ = std::exchange(other.released_, 0);
  }
  return *this;
}

PageBuffer::~PageBuffer() {
  free_all();
}

void PageBuffer::free_all() noexcept {
  if (data_ == nullptr) return;
  if (size_ > released_) scrub(data_ + released_, size_ - released_);
  detail::notify_released(data_ + released_, size_ - released_);
  ::munmap(data_ + released_, mapped_ - released_);
  data_ = nullptr;
  size_ = mapped_ = released_ = 0;
}

void PageBuffer::resize(std::size_t size) {
  assert(released_ == 0);
  if (size < size_) scrub(data_ + size, size_ - size);
  const std::size_t wanted = round_up_to_pages(size);
  if (wanted == mapped_) {
    size_ = size;
    return;
  }
  if (wanted == 0) {
    free_all();
    return;
  }
  void* p =
      data_ == nullptr
          ? ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0)
          : ::mremap(data_, mapped_, wanted, MREMAP_MAYMOVE);  // moves the pages, leaves no copy
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<std::uint8_t*>(p);
  mapped_ = wanted;
  size_ = size;
}

void PageBuffer::release_front(std::size_t offset) noexcept {
  if (offset > size_) offset = size_;
  const std::size_t end = offset / page_size() * page_size();
  if (end <= released_) return;
  scrub(data_ + released_, end - released_);
  detail::notify_released(data_ + released_, end - released_);
  ::munmap(data_ + released_, end - released_);
  released_ = end;
}

}  // namespace velkar::secret
