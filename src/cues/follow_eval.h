#pragma once
// The follow phases of the evaluation pass: follow sources that already play, sources preempted by a
// catch-up, the follow catch-up after a jump, and the per-step follow evaluation.
#include <set>
#include <string>
#include <vector>

#include "cues/engine_state.h"
#include "cues/schedule.h"

namespace ksrn {

// Keys of follows that play (paused, waiting to resume, tracked or seekable) count as fired, so their
// source clips do not fire again while the follow runs. Listed (pointing into the states, so valid until
// the states change; sorted when long, for follow_source_playing) rather than put into `fired`: the clip pass looks a clip up
// in this list, and the key of a source clip that still covers the frame is then kept in `fired` as every
// fired id is. Putting every key in and taking it out again each step cost the step more than the clips.
const std::vector<const std::string*>& follow_sources_playing(CueEngineState& state);
bool follow_source_playing(const std::vector<const std::string*>& playing, const std::string& id);

// Catch-up pass: sources whose follows were preempted by later cues count as fired.
void preempt_follow_sources(CueEngineState& state, const SchedFolder& folder, int64_t c);

struct FollowCatchUp {
  std::vector<std::string> ids;    // source keys fired again (appended to the report's ids)
  std::set<std::string> connected;  // follow ids whose clip is connected or was just connected
};
// Catch-up pass: reconnects or re-fires the follows a jump landed inside.
FollowCatchUp follow_catch_up(CueEngineState& state, const SchedFolder& folder, int64_t c,
                              const std::vector<std::string>& fired_ids);

// The follow's clip counts as connected: Resolume's reports since it finished (a "once" follow), else its
// current state, else (nothing reported) whether the engine started it. Gated follows need a known layer.
bool follow_clip_state(const CueEngineState& state, const SchedFollow& follow);

// Per-step follow evaluation; answers the ids of the follows taken out of pause.
std::vector<std::string> evaluate_follows(CueEngineState& state, const SchedFolder& folder, int64_t c,
                                          const std::vector<std::string>& started_ids,
                                          const std::set<std::string>& connected_ids,
                                          const std::vector<std::string>& fired_addresses);

}  // namespace ksrn
