#pragma once
// The "tc-clock" thread: turns the clock statics into a running position, emits "timecode-tick" and runs
// the cue steps. One pass at a time so tests drive it on virtual time.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "shell/shell.h"
#include "timecode/clock.h"
#include "timecode/clock_cues.h"
#include "util/clock.h"
#include "util/thread_name.h"

namespace ksrn {

class ClockLoop {
 public:
  ClockLoop(Clock& clock, AppHandle app, ClockCueSteps& cues);

  // One pass of the loop; answers how long to sleep before the next.
  nanoseconds pass();
  // Passes for ever, sleeping between them.
  [[noreturn]] void run();

 private:
  nanoseconds running_pass();
  nanoseconds stopped_pass();
  void reanchor(bool seek);

  Clock& clock_;
  AppHandle app_;
  ClockCueSteps& cues_;
  MonoTime last_tick_;
  MonoTime last_scrub_;
  ClockAnchor anchor_;
  int64_t prev_frame_ = -1;  // -1: none computed since the last anchor
  bool was_running_ = false;
  bool force_ = true;  // the next cue step treats its frame as a jump
};

// How a thread is started (spawn_named; tests put in one that fails).
using ThreadSpawner = std::thread (*)(std::string name, std::function<void()> body);

// Starts "tc-clock" once per process with this handle, the clock stopped: made at launch, so that the first
// tc_start is taken as quickly as any later one instead of waiting for a new thread. When the thread cannot be
// started nothing is remembered, so a later call tries again; the answer is then the error text.
std::optional<std::string> prepare_clock(const AppHandle& app, ThreadSpawner spawn = spawn_named);

// tc_start: makes sure "tc-clock" runs (prepare_clock) and sets CLOCK_RUNNING. When the thread cannot be
// started the clock is left stopped and the answer is the error text.
std::optional<std::string> start_clock(const AppHandle& app, ThreadSpawner spawn = spawn_named);

}  // namespace ksrn
