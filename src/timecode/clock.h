#pragma once
// The internal timecode clock's process-wide state. Commands write it, the "tc-clock" thread turns it into a
// running position, and every other subsystem reads it through the snapshot (timecode/snapshot.h) or, for
// the plain counters, directly and without a lock.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "util/clock.h"

namespace ksrn {

// Frames per second of the clock; 1..120 once set by tc_set_fps.
inline std::atomic<uint64_t> CLOCK_FPS{30};
// Clock position in whole frames since 00:00:00:00.
inline std::atomic<uint64_t> CLOCK_FRAMES{0};
inline std::atomic<bool> CLOCK_RUNNING{false};

// Requests to the clock thread. The thread takes each with an atomic swap, so a request is never lost;
// tc_seek stores the frame before raising them and the thread takes them before reading CLOCK_FRAMES.
struct ClockReanchor {
  std::atomic<bool> reanchor{false};
  std::atomic<bool> seek{false};
};
inline ClockReanchor CLOCK_REANCHOR;

// A seek made while stopped that the clock thread has not yet shown to the cue engine.
inline std::atomic<bool> SCRUB_PENDING{false};

// The global show offset in frames (never negative; readers treat it as signed). The LTC reader subtracts it
// when no cue folder gives an offset; the clock adds it to the frame it reports to the backup subsystem.
inline std::atomic<int64_t> LTC_OFFSET_FRAMES{0};

// The anchor in force while the clock runs: position at t = base + trunc((t - at) * fps).
struct ClockAnchor {
  MonoTime at;
  uint64_t base = 0;
  uint64_t fps = 1;  // never 0
};

// Held only while the three values are copied in or out.
class ClockAnchorSlot {
 public:
  void set(std::optional<ClockAnchor> anchor) {
    std::lock_guard lock(mu_);
    anchor_ = anchor;
  }
  std::optional<ClockAnchor> get() const {
    std::lock_guard lock(mu_);
    return anchor_;
  }

 private:
  mutable std::mutex mu_;
  std::optional<ClockAnchor> anchor_;
};
inline ClockAnchorSlot CLOCK_ANCHOR;

// Seconds from `from` to `to`, 0 when `to` lies before `from`.
double seconds_since(MonoTime from, MonoTime to);

// The unrounded position product (t - at) * fps of a running anchor; its whole part is added to base.
double anchor_elapsed_frames(const ClockAnchor& anchor, MonoTime t);

}  // namespace ksrn
