// Serving a page file decompresses it again on every request; these measure what one request costs: the
// look-up of a script as large as the real page's (about 65 kB plain), the whole resolution of a request
// for the built-in page, and building the application context once at start-up.
#include <benchmark/benchmark.h>
#include <brotli/encode.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/shell/context/app_context.h"

namespace {

using velkar::shell::AssetDescriptor;
using velkar::shell::AssetEntry;
using velkar::shell::AssetTable;

// Text with the repetitiveness of minified JavaScript, so the ratio is near the real page's (about 1:3).
std::vector<std::uint8_t> script_like(std::size_t size) {
  std::string text;
  std::uint32_t x = 7;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    text += "function f" + std::to_string(x % 997) + "(e,t){return e.v" + std::to_string(x % 31) +
            "!==t?(e.v=t,!0):!1}const n" + std::to_string(x % 4099) + "=document.querySelector(\"#s" +
            std::to_string(x % 211) + "\");";
  }
  text.resize(size);
  return {text.begin(), text.end()};
}

std::vector<std::uint8_t> brotli(const std::vector<std::uint8_t>& plain) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  std::vector<std::uint8_t> out(size);
  BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                        plain.data(), &size, out.data());
  out.resize(size);
  return out;
}

void BM_LookupPageSizedScript(benchmark::State& state) {
  const std::vector<std::uint8_t> plain = script_like(64'933);
  const std::vector<std::uint8_t> stored = brotli(plain);
  const AssetEntry entries[] = {{"/assets/index.js", stored}};
  const AssetTable table(AssetDescriptor{entries, {}, {}});
  for (auto _ : state) benchmark::DoNotOptimize(table.lookup("/assets/index.js"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
  state.counters["stored_bytes"] = static_cast<double>(stored.size());
}
BENCHMARK(BM_LookupPageSizedScript);

void BM_ResolveBuiltInPage(benchmark::State& state) {
  const AssetTable table(velkar::shell::embedded_assets());
  for (auto _ : state) benchmark::DoNotOptimize(velkar::shell::resolve_asset(table, "/"));
}
BENCHMARK(BM_ResolveBuiltInPage);

void BM_BuildContext(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(velkar::shell::build_generated_context(velkar::shell::embedded_assets()));
}
BENCHMARK(BM_BuildContext);

}  // namespace

BENCHMARK_MAIN();
