#pragma once
// Where the show is now. Every subsystem asks here, never the clock or the LTC reader directly: while an LTC
// reader is active the snapshot describes LTC, otherwise the internal clock.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "shell/shell.h"
#include "util/clock.h"
#include "util/json.h"

namespace ksrn {

// The position the LTC reader publishes each time it has a new one.
struct LtcState {
  std::optional<std::string> folder;  // cue folder whose own offset was applied; none for the global offset
  MonoTime at;                        // when the values below were true
  int64_t offset = 0;                 // frames subtracted from the position
  double pos = 0.0;                   // clock frames at `at`, compensation added and offset subtracted
  double comp_frames = 0.0;           // latency compensation contained in `pos`
  uint32_t fps = 0;                   // rate in which `pos` counts
  bool running = false;               // locked to running LTC
  bool drop = false;                  // the last frame carried the drop-frame flag
};

// Replaces the published LTC state (none when the reader stops).
void publish_ltc_state(std::optional<LtcState> state);
// A copy of the published LTC state.
std::optional<LtcState> read_ltc_state();
// Freezes a published state in place: pos, running false and at. Nothing when none is published.
void freeze_ltc_state(double pos, MonoTime at);

struct TimecodeSnapshot {
  std::optional<int64_t> offset;  // only for an LTC position
  std::optional<std::string> folder;
  std::string src;  // "clock" or "ltc"
  int64_t frame = 0;
  double pos = 0.0;
  uint64_t fps = 1;
  bool running = false;
  bool drop = false;
};

// Any thread; takes at most two locks, never two at once, each only to copy values.
TimecodeSnapshot timecode_snapshot(const Clock& clock = system_clock());

// The snapshot as compact JSON: "frame","pos","fps","running","src", then "off", "folder" and "drop" (only
// true) when present. Served to the web remote and embedded in the mini window's state.
std::string timecode_state_json(const Clock& clock = system_clock());
std::string write_timecode_state(const TimecodeSnapshot& snap);

// The raw LTC position at instant t as the LTC itself gives it (before the offset, without compensation),
// with its frame rate; none unless a running LTC state is published.
std::optional<std::pair<double, uint32_t>> ltc_position_at(MonoTime t);

// "timecode-tick": the internal clock (even while LTC is followed) split into h/m/s/frames.
Json timecode_tick_payload();
void emit_timecode_tick(const AppHandle& app);

}  // namespace ksrn
