#include "util/clock.h"

#include <thread>

namespace ksrn {

namespace {
class SystemClock final : public Clock {
 public:
  MonoTime now() const override { return std::chrono::steady_clock::now(); }
  void sleep_until(MonoTime t) override { std::this_thread::sleep_until(t); }
};
}  // namespace

Clock& system_clock() {
  // Never destroyed: detached threads (the OSC sender, the clock) may still read it while the process exits.
  static SystemClock* clock = new SystemClock;
  return *clock;
}

}  // namespace ksrn
