#include "timecode/clock_cues.h"

namespace ksrn {

namespace {

// Until the cue engine is linked in, the clock has nothing to drive.
class IdleClockCues final : public ClockCueSteps {
 public:
  void cue_step(uint64_t, double, MonoTime, bool&) override {}
  void stop_report() override {}
  void scrub_step(MonoTime) override {}
  void follow_timer_step(MonoTime) override {}
};

}  // namespace

ClockCueSteps& clock_cue_steps() {
  static IdleClockCues steps;
  return steps;
}

}  // namespace ksrn
