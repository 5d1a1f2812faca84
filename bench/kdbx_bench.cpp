// Open and save of vaults of 100, 1,000 and 10,000 records with the new-vault settings, in process.
// Records look like a real inventory: Title, Notes, a protected Password of ~300 characters and 13
// custom fields. The peer comparison is kdbx_vs_peers.sh.
#include <benchmark/benchmark.h>

#include <map>
#include <random>

#include "platform/kdbx_file/kdbx_file.h"

using namespace velkar::kdbx_file;

namespace {

// Draws each character from the 65-character set; sizeof kChars - 1 leaves out the terminating
// null, so the null never appears in the text.
std::string random_text(std::mt19937& rng, std::size_t n) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_ ";
  std::string s(n, ' ');
  for (auto& c : s) c = kChars[rng() % (sizeof kChars - 1)];
  return s;
}

// Builds each record count only once and keeps the written file bytes in a function-local map. An
// empty cached vector means the vault is not built yet, because cache[records] inserts one on
// first use. The generator is seeded with the count, so each size gets the same content on every
// run.
const std::vector<std::uint8_t>& vault(int records) {
  static std::map<int, std::vector<std::uint8_t>> cache;
  auto& file = cache[records];
  if (!file.empty()) return file;
  std::mt19937 rng(static_cast<unsigned>(records));
  Database db = new_database();
  for (int i = 0; i < records; ++i) {
    Entry e = new_entry();
    e.insert_field("Title", "record " + std::to_string(i));
    e.insert_field("Notes", random_text(rng, 60));
    // The password is 250 to 389 characters long (250 + rng() % 140) and is stored as SecretBytes.
    e.insert_field("Password", velkar::secret::SecretBytes(random_text(rng, 250 + rng() % 140)));
    for (const char* key :
         {"velkar.id", "velkar.type", "velkar.provider", "velkar.projects", "velkar.service", "velkar.status",
          "velkar.createdAt", "velkar.expiresAt", "velkar.locations", "velkar.fingerprint", "velkar.kdbxRef",
          "velkar.rotation", "velkar.backedUp"})
      e.insert_field(key, random_text(rng, 8 + rng() % 40));
    db.root().children().emplace_back(std::move(e));
  }
  // The bytes go into the map's slot, so the returned reference stays valid across later calls;
  // std::map never moves its elements.
  file = *write(db, Key::from_password("pw123"));
  return file;
}

void Open(benchmark::State& state) {
  const auto& file = vault(static_cast<int>(state.range(0)));
  // The key is built once, outside the timed loop, so only read is measured.
  const Key key = Key::from_password("pw123");
  for (auto _ : state) {
    auto db = read(file, key);
    if (!db) state.SkipWithError(db.error().c_str());
    benchmark::DoNotOptimize(db);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

void Save(benchmark::State& state) {
  const Key key = Key::from_password("pw123");
  // Decrypts once before timing, then times repeated writes of the same database; unlike Open, it
  // reports no byte count.
  auto db = read(vault(static_cast<int>(state.range(0))), key);
  for (auto _ : state) {
    auto out = write(*db, key);
    benchmark::DoNotOptimize(out);
  }
}

}  // namespace

// Each size runs as its own instance; its vault is built on first use, before any timed loop.
BENCHMARK(Open)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(Save)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
