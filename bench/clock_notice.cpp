// How late the clock thread notices a new frame: the fraction of a frame period between a frame's due time
// and the pass that saw it, over a minute of real time at 30 fps (median and p99). Set KSRN_CLOCK_BENCH_S to
// shorten the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "timecode/clock.h"
#include "timecode/clock_thread.h"

namespace {

class LatenessProbe final : public ksrn::ClockCueSteps {
 public:
  std::vector<double> late;  // fraction of a frame period past the due time
  void cue_step(uint64_t, double elapsed_frames, ksrn::MonoTime, bool& force) override {
    if (!force) late.push_back(elapsed_frames - std::floor(elapsed_frames));
    force = false;
  }
  void stop_report() override {}
  void scrub_step(ksrn::MonoTime) override {}
  void follow_timer_step(ksrn::MonoTime) override {}
};

void BM_ClockNoticeDelay(benchmark::State& state) {
  const char* env = std::getenv("KSRN_CLOCK_BENCH_S");
  const double seconds = env ? std::atof(env) : 60.0;
  ksrn::Clock& clock = ksrn::system_clock();
  for (auto _ : state) {
    LatenessProbe probe;
    probe.late.reserve(static_cast<size_t>(seconds * 40));
    ksrn::CLOCK_FPS.store(30);
    ksrn::CLOCK_FRAMES.store(0);
    ksrn::CLOCK_RUNNING.store(true);
    ksrn::ClockLoop loop(clock, ksrn::AppHandle(), probe);
    const auto until = clock.now() + std::chrono::duration_cast<ksrn::nanoseconds>(std::chrono::duration<double>(seconds));
    while (clock.now() < until) clock.sleep_for(loop.pass());
    ksrn::CLOCK_RUNNING.store(false);
    std::sort(probe.late.begin(), probe.late.end());
    if (probe.late.empty()) {
      state.SkipWithError("no frames noticed");
      return;
    }
    state.counters["frames"] = static_cast<double>(probe.late.size());
    state.counters["median_frac"] = probe.late[probe.late.size() / 2];
    state.counters["p99_frac"] = probe.late[probe.late.size() * 99 / 100];
  }
}

BENCHMARK(BM_ClockNoticeDelay)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
