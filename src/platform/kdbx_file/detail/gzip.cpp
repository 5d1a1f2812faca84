/*
 * Decompresses and compresses GZip content into PageBuffers, with decompressed output capped at 1
 * GiB. gunzip trusts the trailer's size field only when it is plausible, and then tries a
 * single-shot libdeflate decode into a buffer of exactly that size. Any failure there other than
 * bad data falls back to streaming zlib, which handles several members and grows its buffer as it
 * goes. gzip compresses at level 6 into a buffer sized to libdeflate's worst-case bound, then
 * trims it to the bytes written.
 */
#include "platform/kdbx_file/detail/gzip.h"

#include <libdeflate.h>
#include <zlib.h>

#include <memory>

namespace velkar::kdbx_file::detail {
namespace {

// Both decompression paths honour this cap of 1 GiB.
constexpr std::size_t kMaxOutput = std::size_t{1} << 30;
// Deflate cannot expand more than about 1032 to 1; a larger size claim in the trailer is a lie.
constexpr std::size_t kMaxRatio = 1040;

// Deleters that let unique_ptr free the libdeflate handles on every return path.
struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// The slow path: streaming zlib for files whose trailer gives no usable size (several members, say).
std::expected<secret::PageBuffer, std::string> gunzip_streaming(std::span<const std::uint8_t> data) {
  z_stream zs{};
  // Adding 16 to MAX_WBITS makes zlib expect and check a gzip wrapper.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return std::unexpected(std::string("zlib failed to start"));
  // The buffer starts at four times the input size, or 4096 bytes for small input. It doubles when
  // full and never exceeds kMaxOutput.
  secret::PageBuffer out(std::max<std::size_t>(data.size() * 4, 4096));
  zs.next_in = const_cast<Bytef*>(data.data());
  std::size_t in_left = data.size();
  std::size_t produced = 0;
  int rc = Z_OK;
  while (true) {
    // The buffer grows only once it is completely full; if it is already at the cap, decompression
    // fails.
    if (produced == out.size()) {
      if (out.size() >= kMaxOutput) {
        inflateEnd(&zs);
        return std::unexpected(std::string("the decompressed database is larger than 1 GiB"));
      }
      out.resize(std::min(out.size() * 2, kMaxOutput));
    }
    // Chunks are capped at 1 << 30 so each fits zlib's uInt. zlib advances next_in itself, and the
    // arithmetic below tracks the input that remains.
    const uInt in_chunk = static_cast<uInt>(std::min<std::size_t>(in_left, 1u << 30));
    const uInt out_chunk = static_cast<uInt>(std::min<std::size_t>(out.size() - produced, 1u << 30));
    zs.avail_in = in_chunk;
    zs.next_out = out.data() + produced;
    zs.avail_out = out_chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    in_left -= in_chunk - zs.avail_in;
    produced += out_chunk - zs.avail_out;
    // At the end of one member with input left over, the stream is reset and decoding continues
    // from the current next_in.
    if (rc == Z_STREAM_END) {
      if (in_left == 0) break;
      // Another gzip member follows.
      if (inflateReset(&zs) != Z_OK) break;
      continue;
    }
    // Z_BUF_ERROR only means no progress was possible this round; any other code that is not Z_OK
    // ends the loop as an error.
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    // With no input left but output room still free, no further progress is possible, so the data
    // is truncated.
    if (rc == Z_BUF_ERROR && in_left == 0 && zs.avail_out != 0) break;  // truncated
  }
  inflateEnd(&zs);
  // Every way out of the loop except a clean stream end reports damage.
  if (rc != Z_STREAM_END) return std::unexpected(std::string("the compressed content is damaged"));
  out.resize(produced);
  return out;
}

}  // namespace

std::expected<secret::PageBuffer, std::string> gunzip(std::span<const std::uint8_t> data) {
  // 18 bytes is the smallest possible gzip stream: a 10-byte header plus an 8-byte trailer.
  if (data.size() < 18) return std::unexpected(std::string("the compressed content is damaged"));
  // The last four bytes hold the uncompressed size in little-endian order. For example, bytes 00
  // 10 00 00 read as 4096.
  const std::size_t claimed = std::size_t{data[data.size() - 4]} | std::size_t{data[data.size() - 3]} << 8 |
                              std::size_t{data[data.size() - 2]} << 16 |
                              std::size_t{data[data.size() - 1]} << 24;
  // A claim is used only if it fits the expansion ratio and the cap; for example, a 100-byte input
  // may claim at most 104000 bytes.
  if (claimed <= data.size() * kMaxRatio && claimed <= kMaxOutput) {
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
    if (!d) throw std::bad_alloc();
    secret::PageBuffer out(claimed);
    std::size_t in_used = 0, produced = 0;
    const auto rc = libdeflate_gzip_decompress_ex(d.get(), data.data(), data.size(), out.data(), out.size(),
                                                  &in_used, &produced);
    // Success also requires consuming all of the input and producing exactly the claimed size. A
    // file with several members therefore falls through to the streaming path.
    if (rc == LIBDEFLATE_SUCCESS && in_used == data.size() && produced == claimed) return out;
    // Bad data is a final verdict. Other failures, such as a too-small buffer or leftover input,
    // retry with streaming.
    if (rc == LIBDEFLATE_BAD_DATA) return std::unexpected(std::string("the compressed content is damaged"));
  }
  return gunzip_streaming(data);
}

secret::PageBuffer gzip(std::span<const std::uint8_t> data) {
  // Level 6 is fixed here.
  std::unique_ptr<libdeflate_compressor, CompressorFree> c(libdeflate_alloc_compressor(6));
  if (!c) throw std::bad_alloc();
  // The worst-case bound is about the input's size; the output is a fraction of it, and only the pages
  // it touches are ever made.
  secret::PageBuffer out(libdeflate_gzip_compress_bound(c.get(), data.size()),
                         secret::PageBuffer::Commit::on_touch);
  // The buffer is sized from libdeflate's compress bound, so n is the full compressed size, and
  // the buffer is trimmed to it.
  const std::size_t n = libdeflate_gzip_compress(c.get(), data.data(), data.size(), out.data(), out.size());
  out.resize(n);
  return out;
}

}  // namespace velkar::kdbx_file::detail
