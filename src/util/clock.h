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

// A clock that reads through a replaceable one (nullptr: the system clock), for process-wide tables that a
// test or a replay runs on virtual time. Replace the target before any reader runs.
class ClockSlot final : public Clock {
 public:
  void set(Clock* target) { target_.store(target); }
  MonoTime now() const override { return target().now(); }
  void sleep_until(MonoTime t) override { target().sleep_until(t); }

 private:
  Clock& target() const {
    Clock* c = target_.load();
    return c ? *c : system_clock();
  }
  std::atomic<Clock*> target_{nullptr};
};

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
