#include "cues/engine.h"

namespace ksrn {

thread_local int64_t STRICT_TOLERANCE = 5;
thread_local std::optional<int64_t> CUE_FRAME;

// Until schedules can be installed, no step has anything to play.
const SchedFolder* pick_folder_for_frame(const Schedule& /*schedule*/, int64_t /*frame*/) { return nullptr; }
bool set_active_folder(CueEngineState& /*state*/, const std::string& /*folder_id*/) { return false; }
CueWindow cue_window(CueEngineState&, int64_t, int64_t, int64_t, bool) { return CueWindow{2}; }
void clear_cue_caches(CueEngineState&) {}
std::vector<std::string> stop_active_cues(CueEngineState&) { return {}; }
std::vector<std::string> reset_cue_state(CueEngineState&) { return {}; }
std::vector<std::string> pause_follows_at(CueEngineState&, const Schedule&, double) { return {}; }
std::vector<std::string> pause_follows(CueEngineState&) { return {}; }
void follow_resend_timers(std::map<std::string, FollowState>&, MonoTime) {}
bool follow_timers_pending(const CueEngineState&) { return false; }
bool cues_in_progress(const CueEngineState&) { return false; }
std::optional<CueReport> evaluate_cues(CueEngineState&, const SchedFolder&, int64_t, const CueWindow&) {
  return std::nullopt;
}
std::optional<CueReport> ltc_cue_step(CueEngineState&, const Schedule&, bool, MonoTime, bool, double, double, double) {
  return std::nullopt;
}

}  // namespace ksrn
