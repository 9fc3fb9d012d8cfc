// Reading an object of many keys, as any local process or LAN host can hand one to the program (a tempo
// body, a leader's show answer, a heartbeat): the program's reader beside nlohmann's own builder, whose
// ordered insert looks through every key already there. KSRN_BENCH_KEYS sets the count (default 100,000).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "util/json.h"

namespace {

size_t key_count() {
  const char* n = std::getenv("KSRN_BENCH_KEYS");
  return n ? std::strtoull(n, nullptr, 10) : 100'000;
}

const std::string& object_text() {
  static const std::string text = [] {
    std::string s = "{";
    for (size_t i = 0, n = key_count(); i < n; ++i) s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    return s + "}";
  }();
  return text;
}

void BM_ManyKeysProgramReader(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ksrn::parse_json(object_text()));
  state.counters["keys"] = double(key_count());
}

void BM_ManyKeysOrderedInsert(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ksrn::Json::parse(object_text()));
  state.counters["keys"] = double(key_count());
}

BENCHMARK(BM_ManyKeysProgramReader)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_ManyKeysOrderedInsert)->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(1);

}  // namespace
