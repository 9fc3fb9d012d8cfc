#pragma once
// OSC record mode: incoming OSC reported as "rec-osc" cue material, echoes of our own sends dropped, and
// parameter changes reported only together with MIDI activity.

namespace ksrn {

// Emits the held parameter reports that are at most 150 ms old; called after every handled MIDI message.
void release_held_params();

}  // namespace ksrn
