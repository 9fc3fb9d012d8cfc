#pragma once
// One decoded LTC frame as positions: a count continuous across drop-frame gaps, the rate to extrapolate
// with, the rate the label implies, and the position in clock-rate frames a given time after the frame.
// Positions count label frames (drop-frame numbering is not removed) scaled to the clock rate.
#include <cstdint>

#include "timecode/ltc_decoder.h"

namespace ksrn {

struct LtcPosition {
  uint64_t frame_count = 0;        // frames since 00:00:00:00 at the label rate, drop-frame adjusted
  double rate_used = 0;            // frames per second to extrapolate with
  uint32_t nominal_fps = 1;        // the label rate, at least 1
  double predicted_position = 0;   // clock-rate frames, `age` seconds after the frame ended
};

// Label count of the frame after `frame` at label rate `label_fps`: carries into seconds, minutes and hours
// (modulo 24); drop-frame 30 skips frames 0 and 1 at the start of minutes not divisible by 10. No drop-frame
// subtraction.
uint64_t ltc_next_label_count(const LtcFrame& frame, uint32_t label_fps);

LtcPosition ltc_frame_position(double age, const LtcFrame& frame, uint32_t clock_fps);

}  // namespace ksrn
