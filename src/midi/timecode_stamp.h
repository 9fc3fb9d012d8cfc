#pragma once
// The millisecond stamp of input reports ("t_ms" of "midi-in" and "rec-osc"), counted from the program's
// start instant.
#include "util/clock.h"

namespace ksrn {

// Milliseconds from the start instant to `now`, with fraction; 0 when the start instant lies after `now`.
double ms_since_start(MonoTime now);

}  // namespace ksrn
