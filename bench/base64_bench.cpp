// Base64 throughput on 64 MiB: encoding and strict decoding should run near memory speed.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/base64/base64.h"

namespace {

constexpr std::size_t kSize = 64u << 20;

// glibc hands blocks this large to mmap and back on free, so every iteration would pay the kernel's
// first-touch page faults (slower than the codec on some machines). Keeping them in the heap measures
// the codec itself, as a program that codes repeatedly sees it.
const bool kHeapKept = [] {
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();

const std::vector<std::uint8_t>& plain() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> out(kSize);
    std::mt19937_64 random(1);
    for (auto& b : out) b = static_cast<std::uint8_t>(random());
    return out;
  }();
  return bytes;
}

void BM_Encode64MiB(benchmark::State& state) {
  const auto& bytes = plain();
  for (auto _ : state) {
    std::string text = velkar::base64::encode(bytes);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_Encode64MiB)->Unit(benchmark::kMillisecond);

void BM_Decode64MiB(benchmark::State& state) {
  const std::string text = velkar::base64::encode(plain());
  for (auto _ : state) {
    auto bytes = velkar::base64::decode(text);
    if (!bytes) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(bytes->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Decode64MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
