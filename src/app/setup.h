#pragma once
#include "shell/shell.h"
#include "util/clock.h"

namespace ksrn {

// The one-time set-up, on the main thread inside the run loop before the first window event or command.
// Nothing in it can fail the start: every failing step is skipped.
void setup_app(const AppHandle& app);

// START_INSTANT: the set-up's moment, from which the millisecond stamps of MIDI, OSC-record and tempo-link
// messages count.
MonoTime start_instant();

}  // namespace ksrn
