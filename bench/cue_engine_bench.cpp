// The evaluation pass on a large show: 10,000 clips, 1,000 holds and 1,000 ramps in one folder.
// Ordinary steps late in the show, a catch-up over 7,200 frames, a whole-show replay at 25 fps, and the
// install and patch of a 20,000-item document.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "cues/backup_gate.h"
#include "cues/engine.h"
#include "cues/installed.h"
#include "cues/patch.h"
#include "cues/schedule_reader.h"

namespace ksrn {
namespace {

// Builds synthetic shows as JSON, turns them into schedules and times the cue step over them. In
// the step benches a thread-level sink counts the messages instead of sending them, so the figures
// are for evaluation alone. An engine state kept across iterations gives ordinary steps, while a
// new one per iteration makes the engine start over. The last bench goes through the installed
// schedule instead and clears it before the next iteration.
Json msg(const std::string& a) { return Json{{"host", "127.0.0.1"}, {"port", 7000}, {"address", a}}; }

// The spacings make the default sizes fill the same two hours at 25 fps: 10,000 clips x 18 frames
// and 1,000 holds or ramps x 180 frames are both 180,000 frames. Changing a count without its
// spacing moves the show's end, which the start frame and replay length below rely on.
Json big_doc(int clips, int holds, int ramps, const std::string& gen = "") {
  Json c = Json::array(), h = Json::array(), r = Json::array();
  for (int i = 0; i < clips; ++i)
    c.push_back(Json{{"id", "c" + std::to_string(i)}, {"frame", i * 18}, {"dur", 1 + i % 50}, {"msgs", {msg("/c")}}});
  for (int i = 0; i < holds; ++i)
    h.push_back(Json{{"id", "h" + std::to_string(i)}, {"frame", i * 180}, {"dur", 90}, {"down", {msg("/d")}}, {"up", {msg("/u")}}});
  for (int i = 0; i < ramps; ++i)
    r.push_back(Json{{"id", "r" + std::to_string(i)}, {"frame", i * 180 + 7}, {"dur", 100}, {"address", "/p"},
                     {"targets", {{{"host", "127.0.0.1"}, {"port", 7000}}}},
                     {"kf", {{{"t", 0}, {"v", 0}}, {{"t", 1}, {"v", 1}}}}});
  return Json{{"folders", {Json{{"id", "F"}, {"clips", c}, {"holds", h}, {"ramps", r}}}}, {"gen", gen}, {"seq", 1}};
}

// The thread's sink is a pointer to this object's member, and the lambda holds `this`, so an
// instance must stay where it was built and end on the same thread. The destructor unsets the
// pointer before the member goes away.
struct Counting {
  uint64_t n = 0;
  CueSink sink = [this](const SchedMsg&) { ++n; };
  Counting() { set_thread_cue_sink(&sink); }
  ~Counting() { set_thread_cue_sink(nullptr); }
};

// Built once, on the first call; the benches call it before their loops, so the build is not
// timed.
const Schedule& show() {
  static const Schedule s = [] {
    Schedule s = read_schedule(big_doc(10000, 1000, 1000));
    prepare_schedule(s);
    return s;
  }();
  return s;
}

void BM_OrdinaryStepLate(benchmark::State& st) {
  Counting counting;
  CueEngineState state;
  const auto& s = show();
  const auto now = std::chrono::steady_clock::now();
  int64_t f = 170000;
  // A first step on a new state is a catch-up, so it is taken here, outside the timed loop.
  ltc_cue_step(state, s, false, now, false, static_cast<double>(f), 1, 0);
  for (auto _ : st) ltc_cue_step(state, s, false, now, false, static_cast<double>(++f), 1, 0);
}
BENCHMARK(BM_OrdinaryStepLate);

void BM_CatchUp7200(benchmark::State& st) {
  // One clip per frame over the whole catch-up window.
  Schedule s = read_schedule(big_doc(0, 0, 0));
  Json c = Json::array();
  for (int i = 0; i < 10000; ++i) c.push_back(Json{{"id", "c" + std::to_string(i)}, {"frame", 100000 + i}, {"msgs", {msg("/c")}}});
  s.folders[0].clips = read_clips(c);
  // A step to 107300 looks back to about frame 100100, inside the clips at 100000 to 109999, so
  // the window is full. Both edits to the schedule come before prepare_schedule.
  s.catchUp = 7200;
  prepare_schedule(s);
  Counting counting;
  const auto now = std::chrono::steady_clock::now();
  for (auto _ : st) {
    CueEngineState state;
    ltc_cue_step(state, s, true, now, false, 107300.0, 1, 0);
  }
  st.counters["datagrams/step"] = benchmark::Counter(static_cast<double>(counting.n), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CatchUp7200)->Unit(benchmark::kMillisecond);

void BM_WholeShowReplay(benchmark::State& st) {
  Counting counting;
  const auto& s = show();
  const auto now = std::chrono::steady_clock::now();
  double worst_us = 0;
  for (auto _ : st) {
    CueEngineState state;
    // 180,000 frames reach past the last clip's start, 9,999 x 18 = 179,982.
    for (int64_t f = 0; f < 2 * 3600 * 25; ++f) {
      const auto t0 = std::chrono::steady_clock::now();
      ltc_cue_step(state, s, false, now, false, static_cast<double>(f), 1, 0);
      worst_us = std::max(worst_us, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  st.counters["worst_step_us"] = worst_us;
}
BENCHMARK(BM_WholeShowReplay)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_InstallAndPatch(benchmark::State& st) {
  const Json doc = big_doc(18000, 1000, 1000, "g");
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    Schedule s = read_schedule(doc);
    // Replaces the document's 1 so that the installed schedule agrees with the patch's base of 0.
    s.seq = 0;
    install_schedule(std::move(s));
    const auto t1 = std::chrono::steady_clock::now();
    SchedPatch p;
    p.gen = "g";
    p.base = 0;
    p.seq = 2;
    FolderPatch fp;
    fp.id = "F";
    for (int i = 0; i < 10; ++i) {
      SchedClip c;
      // c0, c7 up to c63 are already in the document, so the patch changes existing clips: c7 goes
      // from frame 126 to frame 1.
      c.id = "c" + std::to_string(i * 7);
      c.frame = i;
      fp.clips.push_back(c);
    }
    p.folders.push_back(fp);
    apply_schedule_patch(p);
    const auto t2 = std::chrono::steady_clock::now();
    // Includes reading the JSON, as the patch figure includes building the patch. Each iteration
    // overwrites both counters, so the last one is reported.
    st.counters["install_ms"] = std::chrono::duration<double, std::milli>(t1 - t0).count();
    st.counters["patch_ms"] = std::chrono::duration<double, std::milli>(t2 - t1).count();
    clear_installed_schedule();
  }
}
BENCHMARK(BM_InstallAndPatch)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace ksrn
