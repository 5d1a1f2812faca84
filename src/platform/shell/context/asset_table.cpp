/*
 * Serves the embedded page files. The table finds an entry by binary search on its key and
 * decompresses its Brotli stream into a fresh buffer on each look-up. resolve_asset turns a
 * request path into keys with percent_decode and key_for, tries several candidate keys in a fixed
 * order, and types the first hit with content_type_for. The table keeps only the descriptor's
 * spans, so the constant data behind them must outlive it.
 */
#include "platform/shell/context/asset_table.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <memory>

#include <brotli/decode.h>

namespace velkar::shell {
namespace {

// Lets unique_ptr destroy the decoder on every return path of decompress.
struct DecoderFree {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

constexpr std::size_t kChunk = 4096;

// Feeds the stored stream through the decoder in 4 KiB input chunks and collects output 4 KiB at a
// time. It succeeds only when the decoder reports the end of the stream and every stored byte has
// been consumed. An empty entry asks for more input at once and so fails as truncated.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, DecoderFree> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> plain;
  // The stored size is only a starting capacity; output of any size grows the vector.
  plain.reserve(stored.size());
  std::array<std::uint8_t, kChunk> in{};
  std::array<std::uint8_t, kChunk> out{};
  std::size_t fed = 0;
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = in.data();
  for (;;) {
    // Refills only once the decoder has used up the previous chunk, so unread input is never
    // overwritten.
    if (avail_in == 0 && fed < stored.size()) {
      const std::size_t n = std::min(kChunk, stored.size() - fed);
      std::copy_n(stored.begin() + static_cast<std::ptrdiff_t>(fed), n, in.begin());
      fed += n;
      avail_in = n;
      next_in = in.data();
    }
    std::size_t avail_out = out.size();
    std::uint8_t* next_out = out.data();
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // Appends whatever this call produced, from the buffer start up to next_out, before the result
    // is examined, so the final call's output is kept too.
    plain.insert(plain.end(), out.data(), next_out);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not the one stream it should be.
        if (avail_in != 0 || fed != stored.size()) return std::nullopt;
        return plain;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The output buffer filled up; the loop resets it and calls again without new input.
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (fed == stored.size()) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.ends_with(tail);
}

// "/" + the non-empty components of `path` joined with "/"; "." components name the folder itself.
std::string key_for(std::string_view path) {
  std::string key;
  std::size_t pos = 0;
  // pos <= size lets the component after the last '/' be taken, and pos = end + 1 then passes the
  // size and ends the loop. For example "//assets/./placeholder.js" gives "/assets/placeholder.js"
  // and "" gives "/". Components other than "." are kept as written.
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(pos, end - pos);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    pos = end + 1;
  }
  return key.empty() ? std::string("/") : key;
}

bool starts_with_bytes(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

// The sort check runs only in builds without NDEBUG.
AssetTable::AssetTable(AssetDescriptor descriptor) : descriptor_(descriptor) {
  // Look-up is a binary search; an unsorted table would hide files instead of failing.
  assert(std::is_sorted(descriptor_.entries.begin(), descriptor_.entries.end(),
                        [](const AssetEntry& a, const AssetEntry& b) { return a.key < b.key; }));
}

std::optional<std::vector<std::uint8_t>> AssetTable::lookup(std::string_view key) const {
  const auto entries = descriptor_.entries;
  // lower_bound finds the first entry not below the key, and only an exact match counts, so "/big"
  // does not find "/big.bin".
  const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  if (it == entries.end() || it->key != key) return std::nullopt;
  // A stream that fails to decompress gives nothing, the same as an absent key.
  return decompress(it->stored);
}

std::vector<std::string_view> AssetTable::script_hashes(std::string_view key) const {
  // Global hashes come first, then those of every page entry whose key matches, in table order.
  std::vector<std::string_view> hashes(descriptor_.global_script_hashes.begin(),
                                       descriptor_.global_script_hashes.end());
  for (const PageScriptHashes& page : descriptor_.page_script_hashes) {
    if (page.key == key) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  }
  return hashes;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // i + 2 < size requires both digits to exist, so "%4" and a final "%" stay literal. An invalid
    // pair keeps the '%' and moves on one character, so "%%41" decodes to "%A".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // Any byte can result, including '/', so "%2F" later splits a path component in key_for.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string_view content_type_for(std::string_view key, std::span<const std::uint8_t> bytes) {
  struct ByExtension {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr ByExtension kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/vnd.microsoft.icon"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
  };
  // Only the last path component is typed, so a folder named "a.js" does not make its files
  // scripts.
  const std::size_t slash = key.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  for (const ByExtension& t : kTypes) {
    // The name must be longer than the extension, so a file named just ".js" falls through to the
    // byte checks. Matching is case-sensitive.
    if (ends_with(name, t.extension) && name.size() > t.extension.size()) return t.type;
  }
  // Leading bytes are sniffed only when no extension matched.
  if (starts_with_bytes(bytes, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with_bytes(bytes, "<!DOCTYPE html") || starts_with_bytes(bytes, "<!doctype html") ||
      starts_with_bytes(bytes, "<html")) {
    return "text/html; charset=utf-8";
  }
  if (starts_with_bytes(bytes, "<svg")) return "image/svg+xml";
  if (starts_with_bytes(bytes, "wOF2")) return "font/woff2";
  return "application/octet-stream";
}

std::optional<ServedAsset> resolve_asset(const AssetTable& table, std::string_view request_path) {
  std::string_view trimmed = request_path;
  // Exactly one trailing '/' is dropped before decoding, so "/docs/" goes on to try "/docs.html"
  // and "/docs/index.html". Any further slashes vanish in key_for.
  if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  std::string path = percent_decode(trimmed);
  if (path.empty()) path = "index.html";
  // The last candidate makes every unresolved path fall back to the page whenever "/index.html"
  // exists. For example, "/docs/other" tries "/docs/other", "/docs/other.html" and
  // "/docs/other/index.html", then "/index.html".
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  for (const std::string& candidate : candidates) {
    std::string key = key_for(candidate);
    auto bytes = table.lookup(key);
    if (!bytes) continue;
    ServedAsset served;
    served.is_html = ends_with(key, ".html");
    // Pages are typed by their key without sniffing. content_type views a static literal, so it
    // outlives this call.
    served.content_type = served.is_html ? "text/html; charset=utf-8" : content_type_for(key, *bytes);
    served.key = std::move(key);
    served.bytes = std::move(*bytes);
    return served;
  }
  return std::nullopt;
}

}  // namespace velkar::shell
