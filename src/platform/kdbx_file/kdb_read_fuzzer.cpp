// The KeePass 1.x reader never crashes, loops or over-allocates. The first input byte picks the path:
// even, the rest is a whole file behind the KDB signature (header checks, key derivation, decryption);
// odd, the rest is the decrypted content, wrapped into a valid file so that the records are parsed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/kdbx_file/detail/crypto.h"
#include "platform/kdbx_file/detail/kdf.h"
#include "platform/kdbx_file/kdbx_file.h"

namespace {

using namespace velkar::kdbx_file;

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A KDB file around `content`: AES, one transform round, password "k", up to 15 groups and 15 entries.
std::vector<std::uint8_t> wrap(std::span<const std::uint8_t> content, std::uint8_t counts) {
  const Key key = Key::from_password("k");
  const std::array<std::uint8_t, 16> seed{}, iv{};
  const std::array<std::uint8_t, 32> transform_seed{};
  const auto composite = detail::sha256(key.password().bytes());
  auto transformed =
      detail::transform_key(KdfSettings{KdfKind::aes_kdf, 1, 0, 0, 0, 0, {}}, transform_seed, composite);
  const auto cipher_key = detail::sha256(seed, *transformed);
  std::vector<std::uint8_t> out;
  put32(out, 0x9AA2D903);
  put32(out, 0xB54BFB65);
  put32(out, 2);
  put32(out, 0x00030002);
  out.insert(out.end(), seed.begin(), seed.end());
  out.insert(out.end(), iv.begin(), iv.end());
  put32(out, counts & 0x0F);
  put32(out, counts >> 4);
  const auto hash = detail::sha256(content);
  out.insert(out.end(), hash.bytes.begin(), hash.bytes.end());
  out.insert(out.end(), transform_seed.begin(), transform_seed.end());
  put32(out, 1);
  velkar::secret::Bytes body(content.begin(), content.end());
  detail::outer_encrypt(Cipher::aes256, cipher_key, iv, body);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::span<const std::uint8_t> rest(data + 2, size - 2);
  std::vector<std::uint8_t> file;
  if (data[0] % 2 == 0) {
    file = {0x03, 0xD9, 0xA2, 0x9A, 0x65, 0xFB, 0x4B, 0xB5};
    file.insert(file.end(), rest.begin(), rest.end());
    // Keep the key derivation cheap: at most 255 rounds.
    if (file.size() >= 124) {
      file[121] = file[122] = file[123] = 0;
    }
  } else {
    file = wrap(rest, data[1]);
  }
  (void)read(file, Key::from_password("k"));
  return 0;
}
