// Zeroing storage for secrets: master passwords, protected field values, the bot token.
//
// Every buffer that ever held a secret's bytes is overwritten with zeros before it is given back to the
// heap: on destruction, on reassignment, when a move-assigned-to value drops its old bytes, and when the
// storage grows and leaves an old buffer behind. `std::string` gives no such promise (its small-string
// buffer lives inside the object and is never wiped), so secrets never rest in one; `wipe` cleans a plain
// string that had to carry a secret for a moment (a parsed request, say).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkar::secret {

// Overwrites `size` bytes at `data` with zeros in a way the optimiser cannot drop.
void scrub(void* data, std::size_t size) noexcept;

// Wipes a plain string's whole buffer (its capacity, the inline buffer included) and empties it.
void wipe(std::string& text) noexcept;

// Called with each buffer just after it was wiped and just before it is freed. Tests use it to see the
// wipe itself; production code never sets it.
using ReleaseHook = void (*)(const void* data, std::size_t size);
void set_release_hook(ReleaseHook hook) noexcept;

// An allocator that wipes every block it frees.
template <class T>
struct ZeroingAllocator {
  using value_type = T;
  ZeroingAllocator() noexcept = default;
  template <class U>
  ZeroingAllocator(const ZeroingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept;
  template <class U>
  bool operator==(const ZeroingAllocator<U>&) const noexcept {
    return true;
  }
};

namespace detail {
void release_block(void* data, std::size_t size) noexcept;
// Tells the release hook about a wiped buffer that goes back to the system by another way than the heap.
void notify_released(const void* data, std::size_t size) noexcept;
}  // namespace detail

template <class T>
void ZeroingAllocator<T>::deallocate(T* p, std::size_t n) noexcept {
  detail::release_block(p, n * sizeof(T));
}

using Bytes = std::vector<std::uint8_t, ZeroingAllocator<std::uint8_t>>;

// Secret bytes: move-only; copies are explicit (`clone`).
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  explicit SecretBytes(std::string_view text) : bytes_(text.begin(), text.end()) {}
  explicit SecretBytes(Bytes&& bytes) noexcept : bytes_(std::move(bytes)) {}
  SecretBytes(SecretBytes&&) noexcept = default;
  SecretBytes& operator=(SecretBytes&&) noexcept = default;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes() = default;

  [[nodiscard]] SecretBytes clone() const { return SecretBytes(std::span<const std::uint8_t>(bytes_)); }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
  [[nodiscard]] std::span<std::uint8_t> mutable_bytes() noexcept { return bytes_; }
  // The bytes read as text (not checked for UTF-8).
  [[nodiscard]] std::string_view view() const noexcept {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }
  [[nodiscard]] std::size_t size() const noexcept { return bytes_.size(); }
  [[nodiscard]] bool empty() const noexcept { return bytes_.empty(); }
  void resize(std::size_t n) { bytes_.resize(n); }
  void append(std::span<const std::uint8_t> more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }
  void clear() noexcept;  // wipes and frees the storage
  bool operator==(const SecretBytes& other) const noexcept { return bytes_ == other.bytes_; }

 private:
  Bytes bytes_;
};

// Secret text, such as a master password: the bytes of a UTF-8 (or any) text in zeroing storage.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text) : bytes_(text) {}
  // Takes the text out of a plain string and wipes the string.
  static SecretText take(std::string& text);
  SecretText(SecretText&&) noexcept = default;
  SecretText& operator=(SecretText&&) noexcept = default;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() = default;

  [[nodiscard]] SecretText clone() const { return SecretText(view()); }
  [[nodiscard]] std::string_view view() const noexcept { return bytes_.view(); }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept { return bytes_.bytes(); }
  [[nodiscard]] std::size_t size() const noexcept { return bytes_.size(); }
  [[nodiscard]] bool empty() const noexcept { return bytes_.empty(); }
  void clear() noexcept { bytes_.clear(); }
  bool operator==(const SecretText& other) const noexcept { return bytes_ == other.bytes_; }

 private:
  SecretBytes bytes_;
};

}  // namespace velkar::secret
