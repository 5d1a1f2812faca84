/*
 * Maps anonymous pages for one buffer and tracks three lengths from data_: bytes in use, bytes
 * mapped, and a released front. resize maps with mmap the first time and mremap afterwards, and
 * on_touch leaves out MAP_POPULATE. release_front and free_all unmap from released_ onward. Each
 * path that drops bytes first wipes them with scrub_touched, then reports the range to the release
 * hook before unmapping. resize asserts that no front was released, so it must come before any
 * release_front.
 */
#include "platform/secret/page_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <new>
#include <utility>
#include <vector>

#include "platform/secret/secret.h"

namespace velkar::secret {
namespace {

std::size_t page_size() noexcept {
  static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

std::size_t round_up_to_pages(std::size_t n) {
  const std::size_t page = page_size();
  // Refuses sizes whose rounding would wrap: with a 4096-byte page, n = SIZE_MAX - 100 would
  // overflow n + page - 1.
  if (n > SIZE_MAX - page) throw std::bad_alloc();
  // With a 4096-byte page, 100 becomes 4096, 4096 stays 4096, and 0 stays 0.
  return (n + page - 1) / page * page;
}

}  // namespace

PageBuffer::PageBuffer(std::size_t size, Commit commit) : commit_(commit) {
  resize(size);
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      released_(std::exchange(other.released_, 0)),
      commit_(other.commit_) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  if (this != &other) {
    free_all();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
    released_ = std::exchange(other.released_, 0);
    commit_ = other.commit_;
  }
  return *this;
}

PageBuffer::~PageBuffer() {
  free_all();
}

void PageBuffer::free_all() noexcept {
  if (data_ == nullptr) return;
  // The hook is told size_ - released_ bytes, the part in use, while munmap covers the whole
  // mapped tail up to mapped_.
  scrub_touched(released_, size_);
  detail::notify_released(data_ + released_, size_ - released_);
  ::munmap(data_ + released_, mapped_ - released_);
  data_ = nullptr;
  size_ = mapped_ = released_ = 0;
}

void PageBuffer::resize(std::size_t size) {
  assert(released_ == 0);
  // Shrinking wipes the dropped bytes while they are still mapped, before mremap can give their
  // pages back.
  if (size < size_) scrub_touched(size, size_);
  const std::size_t wanted = round_up_to_pages(size);
  if (wanted == mapped_) {
    size_ = size;
    return;
  }
  if (wanted == 0) {
    free_all();
    return;
  }
  void* p = data_ == nullptr
                ? ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | (commit_ == Commit::at_once ? MAP_POPULATE : 0), -1, 0)
                : ::mremap(data_, mapped_, wanted, MREMAP_MAYMOVE);  // moves the pages, leaves no copy
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<std::uint8_t*>(p);
  mapped_ = wanted;
  size_ = size;
}

void PageBuffer::scrub_touched(std::size_t from, std::size_t to) noexcept {
  if (from >= to) return;
  const std::size_t page = page_size();
  const std::size_t first = from / page;
  // Counts the spanned pages inclusively: with 4096-byte pages, from 100 and to 3*4096+5 give
  // first 0 and count 4.
  const std::size_t count = (to - 1) / page - first + 1;
  // Which pages exist: one the system never made holds nothing. Without the answer, wipe it all.
  std::vector<unsigned char> resident;
  try {
    resident.resize(count);
  } catch (...) {
  }
  // If the vector could not be allocated or mincore fails, the whole range is wiped instead, which
  // makes every page it covers.
  if (resident.size() != count || ::mincore(data_ + first * page, count * page, resident.data()) != 0) {
    scrub(data_ + from, to - from);
    return;
  }
  for (std::size_t i = 0; i < count;) {
    // Bit 0 of each mincore byte marks a resident page; the others are skipped.
    if ((resident[i] & 1) == 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < count && (resident[j] & 1) != 0) ++j;  // one run of pages that exist
    // Clips the run to [from, to), so a partial first or last page is wiped only inside the range.
    const std::size_t begin = std::max(from, (first + i) * page);
    const std::size_t end = std::min(to, (first + j) * page);
    scrub(data_ + begin, end - begin);
    i = j;
  }
}

void PageBuffer::release_front(std::size_t offset) noexcept {
  if (offset > size_) offset = size_;
  // Rounds down to whole pages: offset page-1 gives 0 and nothing happens, while 2*page+7 gives
  // 2*page and the 7 bytes after it stay mapped and unwiped.
  const std::size_t end = offset / page_size() * page_size();
  if (end <= released_) return;
  scrub_touched(released_, end);
  detail::notify_released(data_ + released_, end - released_);
  ::munmap(data_ + released_, end - released_);
  released_ = end;
}

}  // namespace velkar::secret
