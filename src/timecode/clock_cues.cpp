#include "timecode/clock_cues.h"

#include <algorithm>
#include <cmath>

#include "cues/backup_gate.h"
#include "cues/clock_follow.h"
#include "cues/engine.h"
#include "cues/frame_math.h"
#include "cues/installed.h"
#include "cues/report.h"
#include "timecode/clock.h"
#include "timecode/reader_slot.h"

namespace ksrn {

namespace {

// The clock plays the schedule only when it asks for the internal clock and no LTC reader is active.
ScheduleRef driving_schedule() {
  ScheduleRef schedule = current_schedule();
  if (!schedule || schedule->mode != "internal" || ltc_reader_status().running) return nullptr;
  return schedule;
}

// A report the clock builds itself when cues are stopped rather than evaluated.
CueReport stopped_report(std::vector<std::string> up, CueEngineState& state) {
  CueReport report;
  report.up = std::move(up);
  report.paused = std::move(state.paused_ids);
  state.paused_ids.clear();
  return report;
}

}  // namespace

EngineClockCues::EngineClockCues(AppHandle app) : app_(app) {}

void EngineClockCues::cue_step(uint64_t clock_frame, double elapsed_frames, MonoTime t, bool& force) {
  const ScheduleRef schedule = driving_schedule();
  if (!schedule) {
    if (cues_in_progress(state_)) {
      // The schedule or the source changed under a running clock: release what this driver started, once.
      emit_clock_cues(app_, stopped_report(reset_cue_state(state_), state_));
    } else {
      // Nothing active: start clean, and the first driven step after this is a jump.
      state_ = CueEngineState{};
      force = true;
    }
    return;
  }

  const int64_t frame = static_cast<int64_t>(std::min<uint64_t>(clock_frame, INT64_MAX));
  const int64_t absolute = sat_add(frame, LTC_OFFSET_FRAMES.load(std::memory_order_relaxed));
  begin_backup_frame(absolute);
  state_.step_time = t;
  state_.speed = 1.0;
  state_.off_speed = false;
  state_.clock_driven = true;
  state_.subframe = std::clamp(elapsed_frames - std::floor(elapsed_frames), 0.0, 0.999);

  std::optional<CueReport> report;
  if (const SchedFolder* folder = internal_folder(*schedule)) {
    STRICT_TOLERANCE = schedule->strictTol;
    bool jump = force;
    if (set_active_folder(state_, folder->id)) {
      clear_cue_caches(state_);
      jump = true;
    }
    if (!state_.last_frame || frame < *state_.last_frame) jump = true;
    std::optional<CueWindow> window;
    if (jump) {
      // The clock never catches up cues before a jump frame: the window starts at the frame itself.
      state_.fired.clear();
      window = CueWindow{0, -1, frame, 0, true, true};
    } else if (frame > *state_.last_frame) {
      window = CueWindow{0, -1, *state_.last_frame, frame - *state_.last_frame, false, false};
    }
    state_.last_frame = frame;
    if (window) {
      report = evaluate_cues(state_, *folder, std::max<int64_t>(frame, 0), *window);
      if (report && !report->worth_sending()) report.reset();
    }
  } else {
    auto up = stop_active_cues(state_);
    if (!up.empty()) {
      report = CueReport{};
      report->up = std::move(up);
    }
  }

  state_.step_time.reset();
  LAST_STEPPED_FRAME.store(absolute);
  if (step_sent() + step_withheld() != 0) request_backup_beat();
  if (report) {
    report->held = step_withheld();
    emit_clock_cues(app_, *report);
  }
  force = false;
}

void EngineClockCues::stop_report() {
  auto up = stop_active_cues(state_);
  if (!up.empty() || !state_.paused_ids.empty()) emit_clock_cues(app_, stopped_report(std::move(up), state_));
}

void EngineClockCues::scrub_step(MonoTime now) {
  const ScheduleRef schedule = driving_schedule();
  if (!schedule || !internal_folder(*schedule)) return;
  const uint64_t frames = CLOCK_FRAMES.load(std::memory_order_relaxed);
  clock_scrub_step(state_, *schedule, static_cast<int64_t>(std::min<uint64_t>(frames, INT64_MAX)), now);
}

void EngineClockCues::follow_timer_step(MonoTime now) {
  clock_follow_timer_step(state_, now, ltc_reader_status().running);
}

}  // namespace ksrn
