// decode never crashes; decode(encode(x)) == x; encode(decode(s)) == s for every accepted s.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "platform/base64/base64.h"

// Each input is used twice: as candidate base64 text for decode, and as raw bytes for encode.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto decoded = velkar::base64::decode(text);
  // Strictness means any accepted text must re-encode to exactly itself.
  if (decoded && velkar::base64::encode(*decoded) != text) std::abort();

  auto round = velkar::base64::decode(velkar::base64::encode(bytes));
  // A refused or altered round trip aborts.
  if (!round || !std::ranges::equal(*round, bytes)) std::abort();
  return 0;
}
