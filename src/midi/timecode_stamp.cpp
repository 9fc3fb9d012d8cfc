#include "midi/timecode_stamp.h"

#include <chrono>

namespace ksrn {

// Until set-up forces the program's start instant, times count from the first stamp.
double ms_since_start(MonoTime now) {
  static const MonoTime start = std::chrono::steady_clock::now();
  if (start > now) return 0;
  return std::chrono::duration<double, std::milli>(now - start).count();
}

}  // namespace ksrn
