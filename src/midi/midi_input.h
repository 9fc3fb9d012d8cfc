#pragma once
// The MIDI message handler: every MIDI-like press of the program (MIDI sources, the UDP test input,
// `midi_inject`, the tempo and pad-light sibling links) is decoded here, stamped with the timecode and
// reported to the front end as "midi-in" (and "touchosc-midi" for TouchOSC ports while listening).
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/shell.h"
#include "util/clock.h"
#include "util/json.h"

namespace ksrn {

// The MIDI input switch (`midi_set_enabled`): all MIDI sources are wanted. The pad-light link reports it
// in its hello and passes presses on only while it is on.
extern std::atomic<bool> MIDI_ENABLED;
// `touchosc_listen`: TouchOSC sources are wanted and "touchosc-midi" is emitted.
extern std::atomic<bool> TOUCHOSC_LISTEN;

// Where a sibling saw the press happen, in clock frames; the frame defaults to the rounded position.
struct PressPosition {
  double pos = 0;
  std::optional<int64_t> frame;
};

// Decodes and reports one message; anything that is not one of the five handled kinds is dropped
// silently. Any thread. The companion links call it directly (their presses skip the sibling-port rule).
// `received` is when the message reached the machine, where the input knows it; otherwise it is stamped now.
void handle_midi_message(std::string_view port, std::span<const uint8_t> bytes,
                         std::optional<PressPosition> position = std::nullopt,
                         std::optional<std::string> link = std::nullopt, std::optional<Json> pad = std::nullopt,
                         std::optional<MonoTime> received = std::nullopt);

// The entry for messages from MIDI ports (and the UDP test input, and `midi_inject`): drops the pad-light
// sibling's ports (its feedback port always, all of them while the pad link is up), hands the rest on.
void filter_midi_source(std::string_view port, std::span<const uint8_t> bytes,
                        std::optional<MonoTime> received = std::nullopt);

// True when the last handled message arrived at most 500 ms ago (or "later than now").
bool midi_seen_recently();

// The handle "midi-in" and "touchosc-midi" go out through; set once by set-up. Nothing is emitted before.
void set_midi_app_handle(AppHandle handle);

// The clock that stamps MIDI activity and the record mode's windows; tests install a ManualClock.
Clock& midi_clock();
void set_midi_clock(Clock& clock);

}  // namespace ksrn
