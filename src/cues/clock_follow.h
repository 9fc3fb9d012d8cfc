#pragma once
// What the internal clock thread does for follows while it is stopped: the scrub step that shows a sought
// frame on the follow clips, and the follow timer step that sends the staged re-sends.
#include "cues/engine_state.h"
#include "cues/schedule.h"

namespace ksrn {

// The schedule's internal-clock folder, or nullptr when it names none or one it does not hold.
const SchedFolder* internal_folder(const Schedule& schedule);

// Scrub step: moves the follow clips of the internal folder to frame `clock_frames` (the clock's position).
// The caller checks that the clock would drive the cues (schedule mode "internal", no LTC reader).
void clock_scrub_step(CueEngineState& state, const Schedule& schedule, int64_t clock_frames, MonoTime now);

// Follow timer step: runs the re-send timers when any is pending and no LTC reader is active.
void clock_follow_timer_step(CueEngineState& state, MonoTime now, bool ltc_reader_active);

}  // namespace ksrn
