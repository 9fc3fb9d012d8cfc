/*
 * Keeps the engine's replaceable clock in one process-wide slot.
 */
#include "cues/cue_clock.h"

namespace ksrn {

namespace {
ClockSlot g_clock;
}

Clock& cue_clock() { return g_clock; }

void set_cue_clock(Clock* clock) { g_clock.set(clock); }

}  // namespace ksrn
