// Fuzz target of the KDBX reader. The first input byte picks the layer:
//   0: the bytes are a whole file (signatures, outer header, KDF parameters, block stream);
//   1: the bytes are the decrypted payload (inner header and XML) of a file sealed with a valid key;
//   2: the same, but the bytes are the GZip stream of the payload.
// Whatever the reader accepts must be written and read back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/kdbx_file/detail/container.h"
#include "platform/kdbx_file/kdbx_file.h"

using namespace velkar::kdbx_file;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const Key key = Key::from_password("fuzz");
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const int mode = data[0] % 3;
  if (mode == 0) {
    (void)read(rest, key);
    return 0;
  }
  Settings s;
  s.kdf = KdfSettings{KdfKind::aes_kdf, 1, 0, 0, 0, 0, {}};  // cheap: the fuzzer runs it on every input
  s.compression = mode == 2 ? Compression::gzip : Compression::none;
  velkar::secret::PageBuffer payload(rest.size());
  std::copy(rest.begin(), rest.end(), payload.data());
  auto file = detail::seal_kdbx4(s, key, std::move(payload));
  if (!file) std::abort();
  auto db = read(*file, key);
  if (!db) return 0;
  auto saved = write(*db, key);
  if (!saved) std::abort();
  if (!read(*saved, key)) std::abort();
  return 0;
}
