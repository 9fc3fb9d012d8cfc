// Any JSON text as a schedule document and as a schedule patch: the readers answer their error text or a
// value, never crash. A schedule that reads is prepared as installation does and stepped at frames around
// its items, on virtual time, with every fired message counted instead of sent (nothing leaves the process).
#include <chrono>
#include <cstdint>
#include <limits>
#include <string_view>

#include "cues/backup_gate.h"
#include "cues/cue_clock.h"
#include "cues/engine.h"
#include "cues/installed.h"
#include "cues/schedule_reader.h"
#include "util/json.h"

namespace {

void step_through(const ksrn::Schedule& schedule) {
  static ksrn::ManualClock clock;
  ksrn::set_cue_clock(&clock);
  uint64_t sent = 0;
  const ksrn::CueSink sink = [&](const ksrn::SchedMsg&) { ++sent; };
  ksrn::set_thread_cue_sink(&sink);
  ksrn::CueEngineState state;
  constexpr double kBig = 9.3e18;
  // Frames near items and offsets, the jitter and rewind cases, the far ends of the frame range.
  std::vector<double> frames = {0, 1, -1, 2, kBig, -kBig, std::numeric_limits<double>::quiet_NaN(), 0.5};
  size_t budget = 64;
  for (const auto& f : schedule.folders) {
    for (const auto& c : f.clips) {
      if (budget-- == 0) break;
      frames.push_back(static_cast<double>(c.frame) + static_cast<double>(f.offset));
    }
    frames.push_back(static_cast<double>(f.offset) - 3);
  }
  bool force = false;
  for (double x : frames) {
    (void)ksrn::ltc_cue_step(state, schedule, force, clock.now(), true, x, 1.0, x + 0.25);
    clock.advance(std::chrono::milliseconds(40));
    force = !force;
  }
  (void)ksrn::reset_cue_state(state);
  ksrn::set_thread_cue_sink(nullptr);
  ksrn::set_cue_clock(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto doc = ksrn::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc) return 0;
  try {
    ksrn::Schedule s = ksrn::read_schedule(*doc);
    // Follows query Resolume at the hosts the input names; stepping keeps to clips, holds and ramps.
    for (auto& f : s.folders) f.follows.clear();
    ksrn::prepare_schedule(s);
    (void)ksrn::schedule_item_count(s);
    step_through(s);
  } catch (const ksrn::ArgError&) {
  }
  try {
    (void)ksrn::read_sched_patch(*doc);
  } catch (const ksrn::ArgError&) {
  }
  return 0;
}
