#pragma once
// The Resolume feedback tables the follow logic reads and notes its connects in. By default the process-wide
// tables the OSC listeners fill; the replay tool and the tests put in tables that run on their virtual clock,
// so "connected since" compares instants of one clock.
#include "osc/resolume_feedback.h"

namespace ksrn {

ResolumeFeedback& follow_feedback();
// nullptr restores the process-wide tables. Set before any driver runs.
void set_follow_feedback(ResolumeFeedback* tables);

}  // namespace ksrn
