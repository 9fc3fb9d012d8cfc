#pragma once
// The one installed schedule of the process. Readers copy the shared reference under the slot's lock and
// evaluate without any lock; an installed schedule is never changed, a new install replaces it whole.
#include "cues/schedule.h"

namespace ksrn {

// The installed schedule, or null when none is installed.
ScheduleRef current_schedule();

// Empties the slot (ltc_clear_schedule); the derived tables and prefire marks stay.
void clear_installed_schedule();

}  // namespace ksrn
