#include "platform/secret/secret.h"

#include <atomic>
#include <new>

#include <botan/mem_ops.h>

namespace velkar::secret {
namespace {
std::atomic<ReleaseHook> release_hook{nullptr};
}

void scrub(void* data, std::size_t size) noexcept {
  if (data != nullptr && size != 0) Botan::secure_scrub_memory(data, size);
}

void wipe(std::string& text) noexcept {
  // capacity() counts the usable bytes; the terminating zero after them is zero already.
  scrub(text.data(), text.capacity());
  text.clear();
}

void set_release_hook(ReleaseHook hook) noexcept {
  release_hook.store(hook);
}

namespace detail {
void release_block(void* data, std::size_t size) noexcept {
  if (data == nullptr) return;
  scrub(data, size);
  if (auto hook = release_hook.load()) hook(data, size);
  ::operator delete(data);
}

void notify_released(const void* data, std::size_t size) noexcept {
  if (auto hook = release_hook.load()) hook(data, size);
}
}  // namespace detail

void SecretBytes::clear() noexcept {
  Bytes empty;
  bytes_.swap(empty);  // the old buffer goes out with `empty`, through the zeroing allocator
}

SecretText SecretText::take(std::string& text) {
  SecretText secret(text);
  wipe(text);
  return secret;
}

}  // namespace velkar::secret
