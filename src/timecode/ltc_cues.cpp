#include "timecode/ltc_cues.h"

#include <algorithm>
#include <cmath>

#include "cues/backup_gate.h"
#include "cues/engine.h"
#include "cues/installed.h"
#include "cues/report.h"

namespace ksrn {

namespace {

// The reader drives cues only under exactly this mode text.
bool ltc_mode(const ScheduleRef& schedule) { return schedule && schedule->mode == "ltc"; }

}  // namespace

void EngineLtcCues::emit_stopped(std::vector<std::string> up, std::vector<std::string> paused) {
  if (up.empty() && paused.empty()) return;
  CueReport report;
  report.up = std::move(up);
  report.paused = std::move(paused);
  emit_ltc_cues(app_, report, session_);
}

void EngineLtcCues::frame(const LtcCueFrame& f, MonoTime now) {
  const ScheduleRef schedule = current_schedule();
  if (!ltc_mode(schedule)) {
    auto up = reset_cue_state(state_);
    emit_stopped(std::move(up), std::exchange(state_.paused_ids, {}));
    return;
  }
  if (f.held) {
    // The source repeats one frame: the follows stop where it stands; nothing is stepped.
    auto parked = pause_follows_at(state_, *schedule, f.position);
    if (!parked.empty()) {
      state_.paused_ids.clear();
      emit_stopped({}, std::move(parked));
    }
    return;
  }
  // The tiny bias keeps a position a rounding error below a whole frame on that frame.
  const double whole = std::floor(f.position + 0.000001);
  const int64_t frame = whole >= 9.2e18 ? INT64_MAX : (whole <= -9.2e18 ? INT64_MIN : static_cast<int64_t>(whole));
  begin_backup_frame(frame);
  auto report = ltc_cue_step(state_, *schedule, f.jump, now, f.fitted_valid, f.position, f.speed, f.fitted);
  LAST_STEPPED_FRAME.store(frame);
  if (step_sent() + step_withheld() != 0) request_backup_beat();
  if (report) {
    report->held = step_withheld();
    emit_ltc_cues(app_, *report, session_);
  }
}

void EngineLtcCues::park_at_stop(double position) {
  const ScheduleRef schedule = current_schedule();
  if (!ltc_mode(schedule)) return;
  auto ids = pause_follows_at(state_, *schedule, position);
  auto paused = pause_follows(state_);
  ids.insert(ids.end(), paused.begin(), paused.end());
  state_.paused_ids.clear();
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // Holds stay down here; the frozen-position rule or the unlock releases them.
  emit_stopped({}, std::move(ids));
}

void EngineLtcCues::release() {
  auto up = stop_active_cues(state_);
  emit_stopped(std::move(up), std::exchange(state_.paused_ids, {}));
}

bool EngineLtcCues::in_progress() const { return cues_in_progress(state_); }

void EngineLtcCues::follow_timers(MonoTime now) {
  if (follow_timers_pending(state_)) follow_resend_timers(state_.follow_states, now);
}

}  // namespace ksrn
