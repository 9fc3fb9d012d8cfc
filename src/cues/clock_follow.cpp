#include "cues/clock_follow.h"

namespace ksrn {

void clock_scrub_step(CueEngineState&, const Schedule&, int64_t, MonoTime) {}
void clock_follow_timer_step(CueEngineState&, MonoTime, bool) {}

}  // namespace ksrn
