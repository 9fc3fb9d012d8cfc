#include "cues/cue_clock.h"

#include <atomic>

namespace ksrn {

namespace {
std::atomic<Clock*> g_clock{nullptr};
}

Clock& cue_clock() {
  Clock* c = g_clock.load();
  return c ? *c : system_clock();
}

void set_cue_clock(Clock* clock) { g_clock.store(clock); }

}  // namespace ksrn
