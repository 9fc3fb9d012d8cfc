#pragma once
// The engine's step operations, called by the timing threads (internal clock, LTC reader) and the self-test.
// Every fired message goes through gate_cue_send on the calling thread.
#include <optional>
#include <string>
#include <vector>

#include "cues/engine_state.h"
#include "cues/schedule.h"

namespace ksrn {

// The folder playing at an absolute (whole) frame; null when the schedule has no folders.
const SchedFolder* pick_folder_for_frame(const Schedule& schedule, int64_t frame);

// Stores the folder id; true (and forgets last frame and fired set) when it changed.
bool set_active_folder(CueEngineState& state, const std::string& folder_id);

// Which frames a step to folder-relative frame c covers.
CueWindow cue_window(CueEngineState& state, int64_t catch_up, int64_t max_late, int64_t c, bool force);

// Empties the ramp caches.
void clear_cue_caches(CueEngineState& state);

// Pauses the running follows, releases every hold (sending its up messages), clears the caches.
// Answers the released hold ids in byte order.
std::vector<std::string> stop_active_cues(CueEngineState& state);

// stop_active_cues, then forgets the folder, the last frame, the fired set and the follow states.
std::vector<std::string> reset_cue_state(CueEngineState& state);

// Parks the running follows of the active folder at absolute position x; answers their ids (sorted).
std::vector<std::string> pause_follows_at(CueEngineState& state, const Schedule& schedule, double x);

// Pauses every running follow; answers their ids (sorted).
std::vector<std::string> pause_follows(CueEngineState& state);

// The one-shot and staged re-sends of paused or parked follows.
void follow_resend_timers(FollowStates& follow_states, MonoTime now);

// True when some follow state has a one-shot or staged re-send armed.
bool follow_timers_pending(const CueEngineState& state);

// True when holds are down or a follow runs (neither paused nor gate-pending).
bool cues_in_progress(const CueEngineState& state);

// Fires what is due in the window for folder-relative frame `frame`; none when nothing was evaluated.
std::optional<CueReport> evaluate_cues(CueEngineState& state, const SchedFolder& folder, int64_t frame,
                                       const CueWindow& window);

// One complete step for an LTC position (absolute frames): folder, window, evaluation. Report only when
// one of its lists is non-empty.
std::optional<CueReport> ltc_cue_step(CueEngineState& state, const Schedule& schedule, bool force, MonoTime now,
                                      bool precise_flag, double position, double speed, double precise_position);

}  // namespace ksrn
