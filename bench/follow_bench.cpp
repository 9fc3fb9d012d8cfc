// Follows on a large show: 125 group-column cues with 16 layer follows each (2,000 follows) among 3,000
// clips. The catch-up step after a jump into the middle (preempted sources, follow catch-up, the creation of
// every follow state), ordinary steps with about 200 live follows, whose p99 is printed as a counter, also
// apart for the column steps (one in 160) and the others, among these the steps where a column's follows
// reach their end margin (as many), beside the p99 of a busy loop as long as those others and the share of
// its runs the machine slowed (its noise floor), the same steps after the caches were emptied, and the whole
// show replayed frame by frame with its worst step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>
#include <vector>

#include "cues/backup_gate.h"
#include "cues/cue_clock.h"
#include "cues/engine.h"
#include "cues/follow_feedback.h"
#include "cues/installed.h"
#include "cues/schedule_reader.h"

namespace ksrn {
namespace {

constexpr int kColumns = 125;
constexpr int kLayers = 16;
constexpr int kGroups = 13;      // group triggers only preempt their own group's follows
constexpr int kSpacing = 160;    // frames between column cues
constexpr int kSpan = 2000;      // frames a column's clips play: about 12.5 columns x 16 layers live
constexpr int kOtherClips = 3000 - kColumns;
constexpr int kEndMargin = 2;    // frames: a 25 fps follow's end margin, where its clip is parked

Json msg(const std::string& a) { return Json{{"host", "127.0.0.1"}, {"port", 7000}, {"address", a}}; }

const Schedule& show() {
  static const Schedule s = [] {
    Json clips = Json::array(), follows = Json::array();
    for (int c = 0; c < kColumns; ++c) {
      const int group = 1 + c % kGroups;
      const std::string id = "col" + std::to_string(c);
      clips.push_back(Json{{"id", id}, {"frame", c * kSpacing}, {"dur", 1},
                           {"msgs", {msg("/composition/groups/" + std::to_string(group) + "/columns/" + std::to_string(c + 1) + "/connect")}}});
      for (int l = 1; l <= kLayers; ++l)
        follows.push_back(Json{{"id", id + "#g" + std::to_string(l)}, {"frame", c * kSpacing}, {"dur", kSpan},
                               {"layer", l}, {"clip", c + 1}, {"src", id}, {"group", group}, {"secs", kSpan / 25.0},
                               {"fps", 25}, {"targets", {{{"host", "127.0.0.1"}, {"port", 7000}}}},
                               {"base", "/composition/groups/" + std::to_string(group) + "/layers/" + std::to_string(l) +
                                            "/clips/" + std::to_string(c + 1)}});
    }
    for (int i = 0; i < kOtherClips; ++i)
      clips.push_back(Json{{"id", "x" + std::to_string(i)}, {"frame", i * 7 + 3}, {"dur", 1},
                           {"msgs", {msg("/composition/layers/" + std::to_string(20 + i % 8) + "/clips/1/connect")}}});
    Schedule s = read_schedule(Json{{"folders", {Json{{"id", "F"}, {"clips", clips}, {"follows", follows}}}}});
    prepare_schedule(s);
    return s;
  }();
  return s;
}

// The calling thread's CPU time: on a shared, loaded machine the wall-clock percentiles mostly measure the
// scheduler, this one the step.
double thread_cpu_us() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

double p99(std::vector<double>& v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

double p50(std::vector<double>& v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The machine's own noise at the length of an ordinary step: a busy loop as long as the steps' p50, timed
// the same way as many times. On a shared virtual machine its p99 is several times its p50 (interrupts and
// other guests' cache traffic land on a few runs), and no step's p99 can be told below it. `slow_share` is
// the share of its runs more than 5 us over its median: when it passes 1 %, the p99 of anything as long is
// that noise's, whatever the work. `iterations_per_us` reads the host's speed at plain arithmetic: on a shared
// virtual machine it changes by up to 2x between runs minutes apart.
struct BusyLoopNoise {
  double p99 = 0;
  double slow_share_pct = 0;
  double iterations_per_us = 0;
};
BusyLoopNoise busy_loop_noise(double length_us, size_t runs) {
  volatile uint64_t sink = 0;
  auto spin = [&](uint64_t n) {
    for (uint64_t k = 0; k < n; ++k) sink = sink + k;
  };
  auto timed = [&](uint64_t n) {
    const double c0 = thread_cpu_us();
    spin(n);
    return thread_cpu_us() - c0;
  };
  uint64_t n = 1000;
  for (int round = 0; round < 5; ++round) {
    std::vector<double> t;
    for (int k = 0; k < 21; ++k) t.push_back(timed(n));
    n = std::max<uint64_t>(1, static_cast<uint64_t>(static_cast<double>(n) * length_us / std::max(p50(t), 0.1)));
  }
  std::vector<double> us;
  us.reserve(runs);
  for (size_t k = 0; k < runs; ++k) us.push_back(timed(n));
  const double median = p50(us);
  const auto slow = std::count_if(us.begin(), us.end(), [&](double x) { return x > median + 5; });
  return {p99(us), 100.0 * static_cast<double>(slow) / static_cast<double>(us.size()), static_cast<double>(n) / median};
}

// What a CPU window with nothing in it reads: the part of the two thread clock calls that lands inside the
// window. Printed beside the steps' figures (they still contain it), to tell the step from the clock.
double empty_window_p50_cpu_us(size_t runs) {
  std::vector<double> us;
  us.reserve(runs);
  for (size_t k = 0; k < runs; ++k) {
    const double c0 = thread_cpu_us();
    us.push_back(thread_cpu_us() - c0);
  }
  return p50(us);
}

// Virtual time and feedback tables on it; messages are counted, not sent.
struct Rig {
  ManualClock clock;
  ResolumeFeedback feedback{clock};
  uint64_t sent = 0;
  CueSink sink = [this](const SchedMsg&) { ++sent; };
  Rig() {
    set_cue_clock(&clock);
    set_follow_feedback(&feedback);
    set_thread_cue_sink(&sink);
  }
  ~Rig() {
    set_thread_cue_sink(nullptr);
    set_follow_feedback(nullptr);
    set_cue_clock(nullptr);
  }
  std::optional<CueReport> step(CueEngineState& state, int64_t frame, bool jump = false) {
    clock.advance(std::chrono::milliseconds(40));
    const double f = static_cast<double>(frame);
    return ltc_cue_step(state, show(), jump, clock.now(), true, f, 1.0, f);
  }
};

// The stretch the step benches time: from frame 4000, with as many follows live as mid-show, to the show's end.
constexpr int64_t kStretchStart = 4000;

// Plays the frames before the stretch, so that its first step finds the follows live as a performer's would;
// answers the stretch's first frame.
int64_t play_into_stretch(Rig& rig, CueEngineState& state) {
  for (int64_t f = kStretchStart - kSpan - 10; f <= kStretchStart; ++f) rig.step(state, std::max<int64_t>(f, 0));
  return kStretchStart;
}

// The frame after `frame`; past the show the stretch starts again.
int64_t next_in_stretch(int64_t frame) { return frame + 1 >= kColumns * kSpacing ? kStretchStart : frame + 1; }

void BM_FollowCatchUpAfterJump(benchmark::State& st) {
  Rig rig;
  const auto& s = show();
  benchmark::DoNotOptimize(&s);
  for (auto _ : st) {
    CueEngineState state;  // a first step is a catch-up: every source and follow is looked at
    benchmark::DoNotOptimize(rig.step(state, 10000));
  }
  st.counters["follow_states_after"] = 0;
  CueEngineState state;
  rig.step(state, 10000);
  st.counters["follow_states_after"] = static_cast<double>(state.follow_states.size());
}
BENCHMARK(BM_FollowCatchUpAfterJump)->Unit(benchmark::kMillisecond);

void BM_FollowOrdinaryStepsLive(benchmark::State& st) {
  Rig rig;
  CueEngineState state;
  int64_t frame = play_into_stretch(rig, state);
  const double live = static_cast<double>(state.follow_states.size());
  // Column steps, where a column cue starts 16 follows at once, apart from the others.
  std::vector<double> us, cpu_us, column_cpu_us, margin_cpu_us, other_cpu_us;
  us.reserve(st.max_iterations);  // no heap growth inside the timed steps
  cpu_us.reserve(st.max_iterations);
  for (auto _ : st) {
    frame = next_in_stretch(frame);
    // The wall clock is read outside the CPU window, so the CPU figure holds the step and not the clock calls.
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = thread_cpu_us();
    benchmark::DoNotOptimize(rig.step(state, frame));
    const double c1 = thread_cpu_us();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    cpu_us.push_back(c1 - c0);
    (frame % kSpacing == 0 ? column_cpu_us : other_cpu_us).push_back(cpu_us.back());
    // Among the others: a column's 16 follows reach their end margin together and are parked in one step.
    if (frame % kSpacing == (kSpan - kEndMargin) % kSpacing) margin_cpu_us.push_back(cpu_us.back());
  }
  st.counters["live_follows"] = live;
  if (!us.empty()) {
    const double wall99 = p99(us);
    st.counters["p50_us"] = p50(us);
    st.counters["p99_us"] = wall99;
    st.counters["p99_over_50us"] = wall99 / 50.0;
    st.counters["p99_cpu_us"] = p99(cpu_us);
    st.counters["column_steps_p50_cpu_us"] = p50(column_cpu_us);
    st.counters["margin_steps_p50_cpu_us"] = p50(margin_cpu_us);
    st.counters["other_steps_p50_cpu_us"] = p50(other_cpu_us);
    st.counters["other_steps_p99_cpu_us"] = p99(other_cpu_us);
    const BusyLoopNoise noise = busy_loop_noise(st.counters["other_steps_p50_cpu_us"], us.size());
    st.counters["busy_loop_p99_cpu_us"] = noise.p99;
    st.counters["busy_loop_slow_share_pct"] = noise.slow_share_pct;
    st.counters["busy_loop_iterations_per_us"] = noise.iterations_per_us;
    st.counters["empty_window_p50_cpu_us"] = empty_window_p50_cpu_us(us.size());
  }
}
BENCHMARK(BM_FollowOrdinaryStepsLive)->Iterations(8000)->Unit(benchmark::kMicrosecond);

// The same stretch, with the caches emptied (a write over more memory than the last-level cache holds) before
// each column step and before one in 16 of the other steps. Back to back, as above, a step finds most of its
// data in the caches; the clock thread steps once a frame, with other threads' work in between, and a host
// whose other tenants share the caches takes lines away from it even between back-to-back steps. What a step
// costs then is set by the memory it touches rather than by its instructions.
void BM_FollowStepsColdCaches(benchmark::State& st) {
  Rig rig;
  CueEngineState state;
  int64_t frame = play_into_stretch(rig, state);
  std::vector<char> flood(64 << 20);
  std::vector<double> column_cpu_us, other_cpu_us;
  for (auto _ : st) {
    frame = next_in_stretch(frame);
    const bool column = frame % kSpacing == 0;
    if (!column && frame % 16 != 0) {
      benchmark::DoNotOptimize(rig.step(state, frame));
      continue;
    }
    for (size_t k = 0; k < flood.size(); k += 64) flood[k] = static_cast<char>(flood[k] + 1);
    benchmark::ClobberMemory();
    const double c0 = thread_cpu_us();
    benchmark::DoNotOptimize(rig.step(state, frame));
    (column ? column_cpu_us : other_cpu_us).push_back(thread_cpu_us() - c0);
  }
  st.counters["cold_column_steps_p50_cpu_us"] = p50(column_cpu_us);
  st.counters["cold_other_steps_p50_cpu_us"] = p50(other_cpu_us);
}
BENCHMARK(BM_FollowStepsColdCaches)->Iterations(4000)->Unit(benchmark::kMicrosecond);

// Every frame of the show from its start to past the last follow's end, as a performer plays it. The replay
// is deterministic, so each step's least thread CPU over the replays is its cost without the noise of a
// shared machine (an interrupt or another process's cache traffic lands on a few steps of one replay only);
// the worst of those is the figure, beside the worst single measurement.
void BM_FollowWholeShowReplay(benchmark::State& st) {
  constexpr int64_t kFrames = int64_t{kColumns} * kSpacing + kSpan + 50;
  std::vector<double> least(kFrames, std::numeric_limits<double>::infinity());
  double worst_raw = 0;
  for (auto _ : st) {
    Rig rig;
    CueEngineState state;
    for (int64_t f = 0; f < kFrames; ++f) {
      const double c0 = thread_cpu_us();
      benchmark::DoNotOptimize(rig.step(state, f));
      const double cpu = thread_cpu_us() - c0;
      least[f] = std::min(least[f], cpu);
      worst_raw = std::max(worst_raw, cpu);
    }
  }
  const auto worst = std::max_element(least.begin(), least.end());
  st.counters["worst_step_cpu_us"] = *worst;
  st.counters["worst_step_frame"] = static_cast<double>(worst - least.begin());
  st.counters["worst_single_cpu_us"] = worst_raw;
  st.counters["p99_step_cpu_us"] = p99(least);
}
BENCHMARK(BM_FollowWholeShowReplay)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ksrn
