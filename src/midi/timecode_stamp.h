#pragma once
// Where the show is when a MIDI or OSC input arrives: the fields of the timecode snapshot that input reports
// carry, and the millisecond stamp counted from the program's start instant.
#include <cstdint>
#include <optional>
#include <string>

#include "util/clock.h"

namespace ksrn {

struct InputTimecode {
  std::string src = "clock";  // "clock" or "ltc"
  int64_t frame = 0;
  double pos = 0;
  uint64_t fps = 30;
  bool running = false;
  std::optional<std::string> folder;
};

InputTimecode input_timecode();

// Milliseconds from the start instant to `now`, with fraction; 0 when the start instant lies after `now`.
double ms_since_start(MonoTime now);

}  // namespace ksrn
