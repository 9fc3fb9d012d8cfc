/*
 * Turns monotonic time since an anchor into an unrounded frame count, with earlier times held at
 * zero.
 */
#include "timecode/clock.h"

namespace ksrn {

double seconds_since(MonoTime from, MonoTime to) {
  if (to <= from) return 0.0;
  return std::chrono::duration<double>(to - from).count();
}

double anchor_elapsed_frames(const ClockAnchor& anchor, MonoTime t) {
  return seconds_since(anchor.at, t) * static_cast<double>(anchor.fps);
}

}  // namespace ksrn
