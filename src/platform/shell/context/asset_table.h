#pragma once
// The page files built into the program: each file Brotli-compressed in a constant table keyed by its path
// from the page root ("/index.html", "/assets/placeholder.js"), and the rules by which the shell turns a page
// request into one of them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkar::shell {

// One stored file. `stored` is one complete Brotli stream; the bytes are constant program data.
struct AssetEntry {
  std::string_view key;  // "/" + path from the page root, compared byte for byte
  std::span<const std::uint8_t> stored;
};

// The content-security-policy hashes of one page ("'sha256-…'", 53 characters each).
struct PageScriptHashes {
  std::string_view key;
  std::span<const std::string_view> hashes;
};

// The constant record the build makes from the page directory (see embedded_assets()).
// `entries` is sorted by key (byte order), which look-up relies on.
struct AssetDescriptor {
  std::span<const AssetEntry> entries;
  std::span<const std::string_view> global_script_hashes;  // one per script file of the page
  std::span<const PageScriptHashes> page_script_hashes;    // empty for our page
};

class AssetTable {
 public:
  explicit AssetTable(AssetDescriptor descriptor);  // asserts that the entries are sorted by key

  // The plain bytes of `key` in a new buffer, decompressed again on every call. Nothing when the key is
  // absent or its stream does not decompress in full (a damaged stream is treated as a missing file).
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const;

  // Every entry with its stored (compressed) bytes, in key order.
  [[nodiscard]] std::span<const AssetEntry> list() const { return descriptor_.entries; }

  // The global script hashes followed by those of `key`'s page. They are carried, never put into a policy:
  // the configuration sets no content-security policy.
  [[nodiscard]] std::vector<std::string_view> script_hashes(std::string_view key) const;

 private:
  AssetDescriptor descriptor_;
};

// What the shell answers a page request with.
struct ServedAsset {
  std::string key;                  // the entry that was found, e.g. "/index.html"
  std::vector<std::uint8_t> bytes;  // plain bytes
  std::string_view content_type;    // e.g. "text/javascript"; "text/html; charset=utf-8" for pages
  bool is_html = false;             // the found key ends in ".html"
};

// Resolves the path of a request URI (no query or fragment; "/" for the root) to the file served:
// drop one trailing "/", percent-decode, use "index.html" when empty; then try the path, the path + ".html",
// the path + "/index.html" and last "index.html". The key looked up is "/" + the path's non-empty components
// joined with "/". Nothing only when even "/index.html" is missing: the shell then answers "not found".
[[nodiscard]] std::optional<ServedAsset> resolve_asset(const AssetTable& table,
                                                       std::string_view request_path);

// The content type of a served file, from its key's extension, else from its leading bytes, else
// "application/octet-stream". A module script served under any other type than a JavaScript one is refused
// by the web view without a word, so ".js" and ".mjs" must map to "text/javascript".
[[nodiscard]] std::string_view content_type_for(std::string_view key, std::span<const std::uint8_t> bytes);

// Percent-decodes a path ("%20" → " "); a "%" not followed by two hexadecimal digits stays as it is.
[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace velkar::shell
