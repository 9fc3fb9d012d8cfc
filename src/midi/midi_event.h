#pragma once
// The event payloads of the MIDI input, and the rule that lets a sibling's press keep its own position.
#include <optional>
#include <string>
#include <string_view>

#include "midi/midi_input.h"
#include "midi/midi_message.h"
#include "midi/timecode_stamp.h"
#include "timecode/snapshot.h"
#include "util/json.h"

namespace ksrn {

// A press stamped by a sibling keeps the sibling's position when the timecode runs and the two lie within
// two seconds' worth of frames (2 * max(fps, 1)); otherwise the current timecode stands.
void apply_press_position(TimecodeSnapshot& tc, const PressPosition& press);

// A message handled `late_s` seconds after it reached the machine is placed where the running timecode stood
// when it arrived, as its arrival stamp is: a busy moment in the program must not move or shorten a take.
void move_to_arrival(TimecodeSnapshot& tc, double late_s);

// {"kind","ch","num","val","port"}
Json touchosc_midi_payload(const MidiMessage& m, std::string_view port);

// {"kind","ch","num","val","fine","port","frame","pos","t_ms","folder","running","src"} then "link" and
// "pad" only when given.
Json midi_in_payload(const MidiMessage& m, std::string_view port, const TimecodeSnapshot& tc, double t_ms,
                     const std::optional<std::string>& link, const std::optional<Json>& pad);

}  // namespace ksrn
