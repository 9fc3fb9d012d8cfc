#pragma once
// The one source of "now" for every timed rule, so engine, follow and link logic run on virtual time in tests.
#include <atomic>
#include <chrono>

namespace ksrn {

using MonoTime = std::chrono::steady_clock::time_point;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual MonoTime now() const = 0;
  virtual void sleep_until(MonoTime t) = 0;
  void sleep_for(nanoseconds d) { sleep_until(now() + d); }
};

// The monotonic system clock.
Clock& system_clock();

// Virtual time for tests: now() moves only by advance() or sleep_until().
class ManualClock : public Clock {
 public:
  explicit ManualClock(MonoTime start = MonoTime{} + std::chrono::hours(1)) : now_(start.time_since_epoch().count()) {}
  MonoTime now() const override { return MonoTime(MonoTime::duration(now_.load())); }
  void sleep_until(MonoTime t) override {
    if (t > now()) now_.store(t.time_since_epoch().count());
  }
  void advance(nanoseconds d) { now_.fetch_add(std::chrono::duration_cast<MonoTime::duration>(d).count()); }

 private:
  std::atomic<MonoTime::rep> now_;
};

}  // namespace ksrn
