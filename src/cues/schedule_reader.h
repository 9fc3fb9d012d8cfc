#pragma once
// Readers of the schedule document and the schedule patch (ltc_set_schedule, ltc_patch_schedule, the
// self-test). They throw ArgError with the document's first failure text.
#include "app/command.h"
#include "cues/patch.h"
#include "cues/schedule.h"

namespace ksrn {

Schedule read_schedule(const Json& v);
SchedPatch read_sched_patch(const Json& v);

// Reads the list forms shared with the patch reader.
std::vector<SchedClip> read_clips(const Json& v);
std::vector<SchedHold> read_holds(const Json& v);
std::vector<SchedRamp> read_ramps(const Json& v);
std::vector<SchedFollow> read_follows(const Json& v);

template <>
struct ArgConverter<Schedule> {
  static Schedule convert(const Json& v) { return read_schedule(v); }
};

template <>
struct ArgConverter<SchedPatch> {
  static SchedPatch convert(const Json& v) { return read_sched_patch(v); }
};

}  // namespace ksrn
