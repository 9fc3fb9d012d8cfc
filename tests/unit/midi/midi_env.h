#pragma once
// One fake shell and one manual clock for the whole MIDI test program: the MIDI handle is set once per
// process, as set-up does.
#include "midi/midi_input.h"
#include "support/fake_shell.h"
#include "util/clock.h"

namespace ksrn::test {

struct MidiEnv {
  FakeShell shell;
  ManualClock clock;
  MidiEnv() {
    set_midi_app_handle(AppHandle(&shell));
    set_midi_clock(clock);
  }
};

inline MidiEnv& midi_env() {
  static MidiEnv env;
  return env;
}

}  // namespace ksrn::test
