#pragma once
// The clock thread's four calls into the cue engine. The thread only decides when each runs; what they do
// lives behind this interface so the thread's timing is tested on virtual time without an engine.
#include <cstdint>

#include "cues/engine_state.h"
#include "shell/shell.h"
#include "util/clock.h"

namespace ksrn {

class ClockCueSteps {
 public:
  virtual ~ClockCueSteps() = default;
  // A new whole-frame position `frame`; `elapsed_frames` is the unrounded (t - at) * fps of the anchor and
  // `t` the instant it was computed from. `force` asks for a jump window; the step may clear or set it.
  virtual void cue_step(uint64_t frame, double elapsed_frames, MonoTime t, bool& force) = 0;
  // Once, when the clock has just stopped.
  virtual void stop_report() = 0;
  // While stopped, after a seek (at most every 16 ms): shows CLOCK_FRAMES on the follow clips.
  virtual void scrub_step(MonoTime now) = 0;
  // Every pass, running or stopped: pending follow re-sends.
  virtual void follow_timer_step(MonoTime now) = 0;
};

// The steps in the program: the cue engine driven from the clock, reported as "clock-cues".
class EngineClockCues final : public ClockCueSteps {
 public:
  explicit EngineClockCues(AppHandle app);
  void cue_step(uint64_t frame, double elapsed_frames, MonoTime t, bool& force) override;
  void stop_report() override;
  void scrub_step(MonoTime now) override;
  void follow_timer_step(MonoTime now) override;

 private:
  AppHandle app_;
  CueEngineState state_;  // owned by the clock thread alone
};

}  // namespace ksrn
