// The record commands at size: listing 10,000 records (views built under the lock, then written as
// JSON) against one open of the same vault, and reading a 50 MB attachment as base64.
//
// Each benchmark reports the process's peak resident memory; run one at a time
// (--benchmark_filter=NAME) to read the peak of that one alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kdbx/entry_fields.h"
#include "kdbx/entry_view.h"
#include "kdbx/record_commands.h"
#include "kdbx/save_database.h"
#include "kdbx/vault_commands.h"
#include "platform/json/reader.h"

namespace {

namespace fs = std::filesystem;
using namespace velkar;

void report_peak_memory(benchmark::State& state) {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// A database of `count` records shaped like the starter inventory: every field set, a value, lists.
kdbx_file::Database database_of(std::int64_t count) {
  kdbx_file::Database db = kdbx_file::new_database();
  for (std::int64_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    auto value = json::read_request_body(
        R"({"name":"Service key )" + n +
        R"(","type":"api_key","provider":"Provider","projects":["alpha","beta"],"service":"billing",)"
        R"("status":"active","createdAt":"2025-01-01","expiresAt":"2027-06-30","locations":[{"where":"CI",)"
        R"("note":"masked variable"},{"where":"laptop"}],"fingerprint":"SHA256:abcdef0123456789",)"
        R"("kdbxRef":"/Root/keys/)" +
        n +
        R"(","rotation":[{"date":"2025-01-01","reason":"scheduled"}],"backedUp":true,)"
        R"("notes":"rotate yearly","value":"s3cret-value-)" +
        n + R"("})");
    auto input = kdbx::entry_input_from_value(*value);
    db.root().children().emplace_back(std::move(*kdbx::build_new_entry(*input)));
  }
  return db;
}

void BM_KdbxList(benchmark::State& state) {
  kdbx::KdbxState vault;
  vault.access().vault().emplace(
      kdbx::OpenVault{database_of(state.range(0)), "/unused", secret::SecretText("pw")});
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto views = kdbx::kdbx_list(vault);
    std::string body = kdbx::entry_list_response_body(*views);
    bytes = body.size();
    benchmark::DoNotOptimize(body.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["reply_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  report_peak_memory(state);
}
BENCHMARK(BM_KdbxList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One open of the same 10,000-record vault with the new-vault settings (Argon2d, 50 iterations, 1 MiB),
// the cost that a list must stay far below.
void BM_OpenVault(benchmark::State& state) {
  const fs::path path = fs::temp_directory_path() / "velkar-records-bench.kdbx";
  fs::remove(path);
  if (auto saved = kdbx::save_database(database_of(state.range(0)), path.string(), secret::SecretText("pw"));
      !saved) {
    state.SkipWithError(saved.error().c_str());
    return;
  }
  kdbx::KdbxState vault;
  for (auto _ : state) {
    auto count = kdbx::kdbx_open(path.string(), secret::SecretText("pw"), vault);
    if (!count) state.SkipWithError(count.error().c_str());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  report_peak_memory(state);
  fs::remove(path);
}
BENCHMARK(BM_OpenVault)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReadFileBase64(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0)) * 1000 * 1000;
  const fs::path path = fs::temp_directory_path() / "velkar-records-bench.bin";
  {
    std::vector<char> content(size);
    std::mt19937_64 random(7);
    for (auto& byte : content) byte = static_cast<char>(random());
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(size));
  }
  for (auto _ : state) {
    auto reply = kdbx::read_file_base64(path.string());
    if (!reply) state.SkipWithError(reply.error().c_str());
    std::string body = kdbx::named_base64_response_body(*reply);
    benchmark::DoNotOptimize(body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  report_peak_memory(state);
  fs::remove(path);
}
BENCHMARK(BM_ReadFileBase64)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
