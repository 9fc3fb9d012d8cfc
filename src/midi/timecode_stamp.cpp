#include "midi/timecode_stamp.h"

#include <chrono>

namespace ksrn {

// Until the timecode snapshot and the set-up's start instant exist, inputs are stamped with a stopped
// clock at frame 0 and times counted from the first stamp.
InputTimecode input_timecode() { return InputTimecode{}; }

double ms_since_start(MonoTime now) {
  static const MonoTime start = std::chrono::steady_clock::now();
  if (start > now) return 0;
  return std::chrono::duration<double, std::milli>(now - start).count();
}

}  // namespace ksrn
