/*
 * Subtracts the start instant from a monotonic time, testing their order first so that no stamp is
 * negative.
 */
#include "midi/timecode_stamp.h"

#include <chrono>

#include "app/setup.h"

namespace ksrn {

double ms_since_start(MonoTime now) {
  const MonoTime start = start_instant();
  if (start > now) return 0;
  return std::chrono::duration<double, std::milli>(now - start).count();
}

}  // namespace ksrn
