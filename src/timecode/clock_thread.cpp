#include "timecode/clock_thread.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "shell/event_relay.h"
#include "timecode/snapshot.h"
#include "util/thread_priority.h"

namespace ksrn {

namespace {

// At most one "timecode-tick" per 16 ms (about 60 per second), and at most one scrub step per 16 ms so a
// burst of seeks shows only the latest frame.
constexpr nanoseconds kTickSpacing = milliseconds(16);
constexpr nanoseconds kScrubSpacing = milliseconds(16);
// While running, a new frame is noticed within about a millisecond.
constexpr nanoseconds kRunningPoll = milliseconds(1);
// While stopped, poll slowly unless a scrub is waiting, so dragging the playhead stays responsive.
constexpr nanoseconds kStoppedPoll = milliseconds(10);
constexpr nanoseconds kScrubPoll = milliseconds(2);

}  // namespace

ClockLoop::ClockLoop(Clock& clock, AppHandle app, ClockCueSteps& cues)
    : clock_(clock), app_(app), cues_(cues), last_tick_(clock.now()), last_scrub_(last_tick_) {
  anchor_ = ClockAnchor{last_tick_, CLOCK_FRAMES.load(std::memory_order_relaxed),
                        std::max<uint64_t>(CLOCK_FPS.load(std::memory_order_relaxed), 1)};
}

nanoseconds ClockLoop::pass() { return CLOCK_RUNNING.load(std::memory_order_relaxed) ? running_pass() : stopped_pass(); }

void ClockLoop::reanchor(bool seek) {
  // A start discards a scrub that was still waiting: the running clock shows the frame itself.
  if (!was_running_) SCRUB_PENDING.store(false);
  anchor_ = ClockAnchor{clock_.now(), CLOCK_FRAMES.load(std::memory_order_relaxed),
                        std::max<uint64_t>(CLOCK_FPS.load(std::memory_order_relaxed), 1)};
  CLOCK_ANCHOR.set(anchor_);
  prev_frame_ = -1;
  // A rate change alone keeps the position continuous, so it is no jump for the cues.
  if (!was_running_ || seek) force_ = true;
}

nanoseconds ClockLoop::running_pass() {
  const bool reanchor_flag = CLOCK_REANCHOR.reanchor.exchange(false);
  const bool seek_flag = CLOCK_REANCHOR.seek.exchange(false);
  if (reanchor_flag || !was_running_) reanchor(seek_flag);

  // Always recomputed from the anchor, never accumulated from sleeps, so late passes do not drift.
  const MonoTime t = clock_.now();
  const double elapsed = anchor_elapsed_frames(anchor_, t);
  const double whole = std::floor(elapsed);
  const uint64_t add = whole >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(whole);
  const uint64_t frame = anchor_.base > UINT64_MAX - add ? UINT64_MAX : anchor_.base + add;
  const int64_t as_signed = static_cast<int64_t>(std::min<uint64_t>(frame, INT64_MAX));
  if (as_signed != prev_frame_) {
    prev_frame_ = as_signed;
    CLOCK_FRAMES.store(frame, std::memory_order_relaxed);
    cues_.cue_step(frame, elapsed, t, force_);
  }
  cues_.follow_timer_step(clock_.now());
  if (clock_.now() - last_tick_ >= kTickSpacing) {
    emit_timecode_tick(app_);
    last_tick_ = clock_.now();
  }
  was_running_ = true;
  return kRunningPoll;
}

nanoseconds ClockLoop::stopped_pass() {
  if (was_running_) {
    // Stopping is shown at once, whatever the tick spacing.
    CLOCK_ANCHOR.set(std::nullopt);
    emit_timecode_tick(app_);
    cues_.stop_report();
  }
  const MonoTime now = clock_.now();
  if (now - last_scrub_ >= kScrubSpacing && SCRUB_PENDING.exchange(false)) {
    last_scrub_ = now;
    cues_.scrub_step(now);
  }
  cues_.follow_timer_step(clock_.now());
  was_running_ = false;
  return SCRUB_PENDING.load() ? kScrubPoll : kStoppedPoll;
}

void ClockLoop::run() {
  for (;;) clock_.sleep_for(pass());
}

std::optional<std::string> prepare_clock(const AppHandle& app, ThreadSpawner spawn) {
  static std::mutex started_mu;
  static bool started = false;
  std::lock_guard lock(started_mu);
  if (started) return std::nullopt;
  try {
    spawn("tc-clock", [app] {
      // The ticks and cue reports reach the pages through a thread of ordinary priority (started before this
      // thread is raised, so it does not inherit the real-time policy): the cue steps never wait for the
      // host's server threads.
      std::optional<EventRelay> relay;
      try {
        if (app) relay.emplace(app.shell());
      } catch (const std::system_error&) {
        // Without its relay the clock still runs, emitting on its own thread as before.
      }
      const AppHandle events = relay ? AppHandle(&*relay) : app;
      raise_thread_priority();
      EngineClockCues cues(events);
      ClockLoop loop(system_clock(), events, cues);
      loop.run();
    }).detach();
  } catch (const std::system_error& e) {
    return std::string("cannot start clock thread: ") + e.what();
  }
  started = true;
  return std::nullopt;
}

std::optional<std::string> start_clock(const AppHandle& app, ThreadSpawner spawn) {
  // Nothing advances a clock without its thread: it must not show as running.
  if (auto err = prepare_clock(app, spawn)) return err;
  CLOCK_RUNNING.store(true, std::memory_order_relaxed);
  return std::nullopt;
}

}  // namespace ksrn
