#include "cues/follow_eval.h"

namespace ksrn {

void follow_sources_playing(CueEngineState& state) {
  for (const auto& [id, fs] : state.follow_states)
    if (fs.paused || fs.resume_frame || ((fs.tracked || fs.seekable) && !fs.gate_pending)) state.fired.insert(fs.key);
}

void preempt_follow_sources(CueEngineState&, const SchedFolder&, int64_t) {}

FollowCatchUp follow_catch_up(CueEngineState&, const SchedFolder&, int64_t, const std::vector<std::string>&) {
  return {};
}

std::vector<std::string> evaluate_follows(CueEngineState&, const SchedFolder&, int64_t, const std::vector<std::string>&,
                                          const std::set<std::string>&, const std::vector<std::string>&) {
  return {};
}

}  // namespace ksrn
