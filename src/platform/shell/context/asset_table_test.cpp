/*
 * Tests the asset table against the real embedded page and against small tables built here with
 * Brotli's encoder. The embedded tests walk the page folder on disk and require the table's keys,
 * bytes and script hashes to match it exactly. The rest exercise resolve_asset's candidate order,
 * damaged and large streams, hash joining, content typing and percent decoding. OwnTable owns the
 * keys and stored bytes its AssetEntry views point into, so a table made from it is usable only
 * while the OwnTable lives.
 */
#include "platform/shell/context/asset_table.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "platform/shell/context/app_context.h"

namespace velkar::shell {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Set by the test build to the page folder the embedded table is compared against.
const fs::path kPageDir = VELKAR_TEST_PAGE_DIR;

// Opens at the end so tellg gives the file size, then reads the whole file from the start.
Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  Bytes bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

Bytes as_bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

Bytes brotli(const Bytes& plain) {
  // The encoder's worst-case size plus headroom; on success, size is set to the bytes actually
  // written and the buffer is cut to that length. Quality 5 is a middle setting.
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
  Bytes out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(), plain.data(),
                                    &size, out.data()));
  out.resize(size);
  return out;
}

// A table made in the test, for shapes the real page does not have. Keys must be given in byte order.
class OwnTable {
 public:
  // Each key and buffer lives in its own heap allocation, so growing the vectors never moves the
  // bytes the entry's views point at. A short std::string moved inside a vector would carry its
  // characters along.
  void add(std::string key, Bytes stored) {
    keys_.push_back(std::make_unique<std::string>(std::move(key)));
    stored_.push_back(std::make_unique<Bytes>(std::move(stored)));
    entries_.push_back({*keys_.back(), *stored_.back()});
  }
  void add_plain(std::string key, std::string_view plain) { add(std::move(key), brotli(as_bytes(plain))); }
  // The table only views entries_, so it must not outlive this OwnTable or be used after later
  // adds.
  AssetTable table() const { return AssetTable(AssetDescriptor{entries_, {}, {}}); }

 private:
  std::vector<std::unique_ptr<std::string>> keys_;
  std::vector<std::unique_ptr<Bytes>> stored_;
  std::vector<AssetEntry> entries_;
};

TEST(EmbeddedAssets, EveryPageFileIsStoredAndComesBackByteForByte) {
  const AssetTable table(embedded_assets());
  std::set<std::string> on_disk;
  // Every regular file under the page folder must come back byte for byte, with keys built using
  // '/' separators on any platform.
  for (const auto& item : fs::recursive_directory_iterator(kPageDir)) {
    if (!item.is_regular_file()) continue;
    const std::string key = "/" + item.path().lexically_relative(kPageDir).generic_string();
    SCOPED_TRACE(key);
    on_disk.insert(key);
    const auto plain = table.lookup(key);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, read_file(item.path()));
  }
  std::set<std::string> listed;
  for (const AssetEntry& e : table.list()) {
    listed.insert(std::string(e.key));
    EXPECT_FALSE(e.stored.empty());
  }
  // Set equality also catches table entries that have no file on disk.
  EXPECT_EQ(listed, on_disk);
  EXPECT_TRUE(on_disk.contains("/index.html"));
}

// The hash is recomputed with openssl, independently of the build step that made it.
TEST(EmbeddedAssets, CarriesTheScriptHashOfEachScript) {
  const AssetTable table(embedded_assets());
  std::vector<std::string> expected;
  for (const AssetEntry& e : table.list()) {
    const std::string key(e.key);
    // Only .js entries are taken, in the table's key order, and the expected hash list keeps that
    // order.
    if (!key.ends_with(".js")) continue;
    const std::string command =
        "openssl dgst -sha256 -binary '" + (kPageDir / key.substr(1)).string() + "' | base64 -w0";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::array<char, 128> buf{};
    const std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe.get());
    // A SHA-256 digest is 32 bytes, or 44 base64 characters; with "'sha256-" and the closing quote
    // that makes 53.
    expected.push_back("'sha256-" + std::string(buf.data(), n) + "'");
  }
  ASSERT_FALSE(expected.empty());
  // The page's list must equal the recomputed hashes one for one, in key order.
  const std::vector<std::string_view> hashes = table.script_hashes("/index.html");
  ASSERT_EQ(hashes.size(), expected.size());
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    EXPECT_EQ(hashes[i], expected[i]);
    EXPECT_EQ(hashes[i].size(), 53u);
  }
}

struct ResolveCase {
  std::string_view request;
  std::string_view key;
  std::string_view content_type;
};

TEST(ResolveAsset, RequestPathsAndFallbacks) {
  const AssetTable table(embedded_assets());
  constexpr std::string_view kHtml = "text/html; charset=utf-8";
  // Some traces: "/index" misses and then "/index.html" hits; "/assets%2Fplaceholder.js" decodes
  // to a real slash; "/assets/placeholder.css//" loses one slash and then the empty component;
  // "/%" keeps its '%', misses, and falls back to the page.
  const ResolveCase cases[] = {
      {"/", "/index.html", kHtml},
      {"", "/index.html", kHtml},
      {"/index.html", "/index.html", kHtml},
      {"/index", "/index.html", kHtml},  // path + ".html"
      {"/assets/placeholder.js", "/assets/placeholder.js", "text/javascript"},
      {"/assets/placeholder.css", "/assets/placeholder.css", "text/css"},
      {"/assets/placeholder.css/", "/assets/placeholder.css", "text/css"},  // one trailing slash dropped
      {"/assets/placeholder%2Ecss", "/assets/placeholder.css", "text/css"},
      {"/assets%2Fplaceholder.js", "/assets/placeholder.js", "text/javascript"},
      {"//assets//placeholder.js", "/assets/placeholder.js", "text/javascript"},
      {"/./assets/placeholder.js", "/assets/placeholder.js", "text/javascript"},
      // Keys compare case-sensitively: the capitalised name only reaches the last fallback.
      {"/INDEX.HTML", "/index.html", kHtml},
      {"/Assets/Placeholder.js", "/index.html", kHtml},
      // Unknown paths get the page, typed as the page (not as what the request's name suggests).
      {"/nowhere", "/index.html", kHtml},
      {"/missing.js", "/index.html", kHtml},
      {"/assets/", "/index.html", kHtml},
      {"/assets/placeholder.css//", "/assets/placeholder.css", "text/css"},
      {"/%", "/index.html", kHtml},
      {"/%zz", "/index.html", kHtml},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.request);
    const auto served = resolve_asset(table, c.request);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->key, c.key);
    EXPECT_EQ(served->content_type, c.content_type);
    EXPECT_EQ(served->is_html, c.key.ends_with(".html"));
    // The served bytes must equal the file on disk for the key actually resolved.
    EXPECT_EQ(served->bytes, read_file(kPageDir / c.key.substr(1)));
  }
}

TEST(ResolveAsset, FolderIndexAndHtmlSuffixFallbacks) {
  OwnTable own;
  own.add_plain("/docs/guide.html", "guide");
  own.add_plain("/docs/index.html", "docs");
  own.add_plain("/index.html", "root");
  const AssetTable table = own.table();
  // Traces: "/docs" and "/docs/" hit the third candidate; "/docs/guide/" loses its slash and hits
  // the second; "/docs%2Fguide" is decoded before the keys are built.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/docs", "/docs/index.html"},       {"/docs/", "/docs/index.html"},
      {"/docs/guide", "/docs/guide.html"}, {"/docs/guide/", "/docs/guide.html"},
      {"/docs/other", "/index.html"},      {"/docs%2Fguide", "/docs/guide.html"},
  };
  for (auto [request, key] : cases) {
    SCOPED_TRACE(request);
    const auto served = resolve_asset(table, request);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->key, key);
    EXPECT_TRUE(served->is_html);
  }
}

TEST(ResolveAsset, NothingWhenEvenTheIndexIsMissing) {
  OwnTable own;
  own.add_plain("/app.js", "1");
  // Without "/index.html" there is no last fallback, yet a direct hit is still served.
  EXPECT_FALSE(resolve_asset(own.table(), "/").has_value());
  EXPECT_EQ(resolve_asset(own.table(), "/app.js")->key, "/app.js");
}

TEST(AssetTable, DamagedStreamsCountAsMissing) {
  const Bytes good = brotli(as_bytes("<p>hello</p>"));
  // Four damaged shapes: two bytes cut off the end, one middle byte XORed, and one extra byte
  // after a complete stream.
  Bytes truncated(good.begin(), good.end() - 2);
  Bytes flipped = good;
  flipped[flipped.size() / 2] ^= 0x5A;
  Bytes trailing = good;
  trailing.push_back(0);

  OwnTable own;  // byte order: "/a…" < "/index.html" < "/t…"
  own.add("/a-empty.html", {});
  own.add("/b-garbage.html", as_bytes("not brotli at all"));
  own.add("/c-flipped.html", flipped);
  own.add("/d-trailing.html", trailing);
  own.add("/index.html", good);
  own.add("/truncated.html", truncated);
  const AssetTable table = own.table();
  EXPECT_EQ(table.lookup("/index.html"), as_bytes("<p>hello</p>"));
  // The trailing case decodes in full but leaves an unread byte, which the success check refuses.
  for (std::string_view key : {"/a-empty.html", "/b-garbage.html", "/d-trailing.html", "/truncated.html"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(table.lookup(key).has_value());
    // The shell falls through to the page instead of serving half a file.
    EXPECT_EQ(resolve_asset(table, key)->key, "/index.html");
  }
  // A flipped byte may still decode to something; it must never be mistaken for the original.
  const auto flipped_plain = table.lookup("/c-flipped.html");
  if (flipped_plain) {
    EXPECT_NE(*flipped_plain, as_bytes("<p>hello</p>"));
  }
}

TEST(AssetTable, LargeFilesCrossManyWorkingBuffers) {
  Bytes plain(300'000);
  // A fixed seed and constants make the data the same on every run; taking the state's top byte
  // avoids the short cycles of the low bits.
  std::uint32_t x = 12345;
  for (auto& b : plain) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 24);  // poorly compressible: the stored stream spans many 4 KiB reads
  }
  const Bytes stored = brotli(plain);
  ASSERT_GT(stored.size(), 3u * 4096u);
  OwnTable own;
  own.add("/big.bin", stored);
  own.add("/zeros.bin", brotli(Bytes(1'000'000, 0)));  // tiny stream, output many times the buffer
  const AssetTable table = own.table();
  // Both round trips must be exact, covering repeated input refills for one file and repeated
  // output drains for the other.
  EXPECT_EQ(table.lookup("/big.bin"), plain);
  EXPECT_EQ(table.lookup("/zeros.bin"), Bytes(1'000'000, 0));
  // Look-up does no normalisation: a prefix of a key, or a key without its leading '/', finds
  // nothing.
  EXPECT_FALSE(table.lookup("/big").has_value());
  EXPECT_FALSE(table.lookup("big.bin").has_value());
}

TEST(AssetTable, ScriptHashesJoinGlobalAndPageLists) {
  constexpr std::string_view global[] = {"'sha256-g'"};
  constexpr std::string_view page[] = {"'sha256-p1'", "'sha256-p2'"};
  const PageScriptHashes pages[] = {{"/index.html", page}};
  // No entries at all, which trivially satisfies the sort assertion.
  const AssetTable table(AssetDescriptor{{}, global, pages});
  EXPECT_EQ(table.script_hashes("/index.html"),
            (std::vector<std::string_view>{"'sha256-g'", "'sha256-p1'", "'sha256-p2'"}));
  // A key with no page list gets only the global hashes.
  EXPECT_EQ(table.script_hashes("/other.html"), (std::vector<std::string_view>{"'sha256-g'"}));
}

TEST(ContentType, ByExtensionThenByBytes) {
  const Bytes none;
  const Bytes png = as_bytes("\x89PNG\r\n\x1a\n....");
  const Bytes html = as_bytes("<!doctype html><title>x</title>");
  // The last two cases show the name rule: "/a/.js" is no longer than its extension, and in
  // "/a.js/blob" only "blob" is examined.
  const std::tuple<std::string_view, const Bytes*, std::string_view> cases[] = {
      {"/index.html", &none, "text/html; charset=utf-8"},
      {"/a/app.js", &none, "text/javascript"},
      {"/a/app.mjs", &none, "text/javascript"},
      {"/a/app.css", &none, "text/css"},
      {"/a/logo.png", &none, "image/png"},
      {"/a/logo.svg", &none, "image/svg+xml"},
      {"/a/data.json", &none, "application/json"},
      {"/a/f.woff2", &none, "font/woff2"},
      {"/a/f.woff", &none, "font/woff"},
      {"/a/f.ttf", &none, "font/ttf"},
      {"/a/blob", &none, "application/octet-stream"},
      {"/a/blob", &png, "image/png"},
      {"/a/blob", &html, "text/html; charset=utf-8"},
      {"/a/.js", &none, "application/octet-stream"},  // a hidden file, not a script
      {"/a.js/blob", &none, "application/octet-stream"},
  };
  for (const auto& [key, bytes, type] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(content_type_for(key, *bytes), type);
  }
}

TEST(PercentDecode, DecodesValidEscapesOnly) {
  // "%2f%2F" shows both letter cases of hex digits are accepted, "%C3%A9" gives two raw bytes that
  // are not checked as UTF-8, and "100%" keeps its final '%'.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a%20b", "a b"}, {"%41%62", "Ab"}, {"%2f%2F", "//"},       {"%", "%"}, {"%4", "%4"}, {"%zz", "%zz"},
      {"%%41", "%A"},   {"100%", "100%"}, {"%C3%A9", "\xC3\xA9"},
  };
  for (auto [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(percent_decode(in), out);
  }
}

}  // namespace
}  // namespace velkar::shell
