#pragma once
// The one installed schedule of the process. Readers copy the shared reference under the slot's lock and
// evaluate without any lock; an installed schedule is never changed, a new install replaces it whole.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cues/schedule.h"

namespace ksrn {

// The installed schedule, or null when none is installed.
ScheduleRef current_schedule();

// Empties the slot (ltc_clear_schedule); the derived tables and prefire marks stay.
void clear_installed_schedule();

// catchUp to 0..7200, maxLate to 1..72000, strictTol to 0..120.
void clamp_settings(Schedule& schedule);
// Clamps the settings, cleans and sorts every folder and builds the folders' indexes.
void prepare_schedule(Schedule& schedule);
// Drops keyframes that are not finite and sorts the rest by t (stable).
void clean_keyframes(SchedRamp& ramp);
// Sorts a folder's four lists by frame, then ord, then id (stable), and builds its index.
void sort_folder(SchedFolder& folder);

// The order of those lists; ids in byte order, a proper prefix first.
template <class T>
bool item_before(const T& a, const T& b) {
  if (a.frame != b.frame) return a.frame < b.frame;
  if (a.ord != b.ord) return a.ord < b.ord;
  return a.id < b.id;
}
// Clips + holds + ramps over all folders (follows are not counted).
uint64_t schedule_item_count(const Schedule& schedule);

// ltc_set_schedule after reading: prepares the document and installs it unless the installed one has the
// same generation and a sequence number that is not older. Answers the item count, or 0 when not installed.
uint64_t install_schedule(Schedule doc);

// Puts `next` into the slot only while it still holds `expected` (the patch's compare-and-swap).
bool replace_installed_if(const ScheduleRef& expected, ScheduleRef next);

// Rebuilds the derived tables for the installed schedule. Serialised, and always from the slot's current
// content, so two quick installs cannot leave the tables describing the older one.
void compile_installed_schedule();

// The derived tables (read by the backup service).
std::vector<std::pair<std::string, uint16_t>> schedule_targets();
std::vector<std::pair<std::string, bool>> schedule_target_keys();

}  // namespace ksrn
