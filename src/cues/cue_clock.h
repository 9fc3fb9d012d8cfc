#pragma once
// The clock every timed rule of the engine reads (prefire ages, pause instants, re-send timers), so the
// engine runs on virtual time in tests and replays.
#include "util/clock.h"

namespace ksrn {

Clock& cue_clock();
// Replaces the engine's clock (nullptr restores the system clock). Set before any driver runs.
void set_cue_clock(Clock* clock);

}  // namespace ksrn
