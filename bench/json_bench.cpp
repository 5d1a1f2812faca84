// JSON reading and writing speed on a generated 10 MB document shaped like the vault's data: entry
// views with texts (some escaped, some non-ASCII), lists, nested records, booleans, nulls and numbers.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/reader.h"
#include "platform/json/record.h"
#include "platform/json/writer.h"

namespace json = velkar::json;

namespace {

struct Location {
  std::string where;
  std::optional<std::string> note;
};
constexpr json::Field kLocationFields[] = {
    json::required<&Location::where>("where"),
    json::optional<&Location::note>("note"),
};
constexpr json::Record<Location> kLocation{"Location", kLocationFields};

// One entry view, written with the builder as the vault writes its list reply.
void write_entry(json::Writer& w, std::uint64_t i) {
  std::string n = std::to_string(i);
  w.begin_object()
      .member("uuid",
              "3f2a8c1e-77b0-4d2e-9a51-" + std::string(12 - std::min<std::size_t>(12, n.size()), '0') + n)
      .member("id", "telegram-bot-" + n)
      .member("name", "Telegram bot token \xE2\x80\x94 production #" + n)
      .member("type", "bot_token")
      .member("provider", "Telegram")
      .key("projects")
      .begin_array()
      .string("velkar")
      .string("notify")
      .end_array()
      .member("service", "notifications \"prod\"\tline\\2")
      .member("status", "active")
      .member("createdAt", "2025-01-15")
      .member_or_null("expiresAt", i % 3 ? std::optional<std::string>("2026-12-31") : std::nullopt)
      .key("locations")
      .begin_array()
      .begin_object()
      .member("where", "CI secret store")
      .member("note", "rotated by hand")
      .end_object()
      .begin_object()
      .member("where", "laptop ~/.config/bot.env")
      .end_object()
      .end_array()
      .member_or_null("fingerprint", std::nullopt)
      .member("kdbxRef", "Root/Bots/" + n)
      .key("rotation")
      .begin_array()
      .end_array()
      .member_or_null("backedUp", std::optional<bool>(i % 2 == 0))
      .member("notes", "Qayta chiqarilgan: 2025-yil, yanvar. Daraja " + n)
      .member("hasValue", true)
      .member("hasAttachment", false)
      .member("daysLeft", static_cast<std::int64_t>(i % 400) - 30)
      .member("score", 0.25 * static_cast<double>(i))
      .member_or_null("attachmentName", std::nullopt)
      .end_object();
}

const std::string& document() {
  static const std::string text = [] {
    std::string out;
    out.reserve(11 << 20);
    json::Writer w(out);
    w.begin_array();
    for (std::uint64_t i = 0; out.size() < (10u << 20); ++i) write_entry(w, i);
    w.end_array();
    return out;
  }();
  return text;
}

const std::string& location_list() {
  static const std::string text = [] {
    std::string out = "[";
    for (int i = 0; out.size() < (10u << 20); ++i) {
      if (i) out += ',';
      out += i % 2 ? R"({"where":"CI secret store","note":"rotated \u2014 by hand"})"
                   : R"(["laptop ~/.config/bot.env"])";
    }
    out += ']';
    return out;
  }();
  return text;
}

void BM_Read(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto v = json::read(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);

void BM_ReadRequestBody(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto v = json::read_request_body(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadRequestBody)->Unit(benchmark::kMillisecond);

void BM_WriteValue(benchmark::State& state) {
  const std::string& text = document();
  json::Value v = *json::read(text);
  std::size_t size = 0;
  for (auto _ : state) {
    std::string out = json::write(v);
    size = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_WriteValue)->Unit(benchmark::kMillisecond);

// 10,000 entry views written with the builder into one reply string.
void BM_WriteEntryViews(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) {
    std::string out;
    json::Writer w(out);
    w.begin_array();
    for (std::uint64_t i = 0; i < 10'000; ++i) write_entry(w, i);
    w.end_array();
    size = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_WriteEntryViews)->Unit(benchmark::kMillisecond);

void BM_ReadRecordList(benchmark::State& state) {
  const std::string& text = location_list();
  for (auto _ : state) {
    auto list = json::read_record_list(text, kLocation);
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadRecordList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Keep freed memory in the process between iterations. Otherwise glibc hands a parsed tree's pages
  // back to the kernel when it is freed, and every iteration pays for faulting them in again, which on
  // a virtual machine costs several times the parse itself and measures the kernel instead of the reader.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
