/*
 * Prepares a schedule and publishes it as an immutable shared object behind one mutex. An install
 * clamps, sorts and indexes its own copy before taking the lock, which then covers just the
 * staleness check, the prefire marks and the pointer swap. The derived tables are rebuilt after
 * the lock is released.
 */
#include "cues/installed.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "cues/folder_index.h"
#include "cues/prefire.h"

namespace ksrn {

namespace {
std::mutex g_slot_mu;
ScheduleRef g_slot;  // INSTALLED_SCHEDULE

template <class T>
void sort_items(std::vector<T>& items) {
  std::stable_sort(items.begin(), items.end(), item_before<T>);
}
}  // namespace

ScheduleRef current_schedule() {
  std::lock_guard lock(g_slot_mu);
  return g_slot;
}

void clear_installed_schedule() {
  std::lock_guard lock(g_slot_mu);
  g_slot.reset();
}

void clean_keyframes(SchedRamp& ramp) {
  // NaN has no order, so it must be gone before the sort, whose comparison would otherwise be
  // inconsistent.
  std::erase_if(ramp.kf, [](const Kf& k) { return !std::isfinite(k.t) || !std::isfinite(k.v); });
  std::stable_sort(ramp.kf.begin(), ramp.kf.end(), [](const Kf& a, const Kf& b) { return a.t < b.t; });
}

void sort_folder(SchedFolder& folder) {
  sort_items(folder.clips);
  sort_items(folder.holds);
  sort_items(folder.ramps);
  sort_items(folder.follows);
  // Built last because the index refers to items by position; sorting after it would leave it
  // describing the wrong ones.
  folder.index = build_folder_index(folder);
}

void clamp_settings(Schedule& s) {
  s.catchUp = std::clamp<int64_t>(s.catchUp, 0, 7200);
  s.maxLate = std::clamp<int64_t>(s.maxLate, 1, 72000);
  s.strictTol = std::clamp<int64_t>(s.strictTol, 0, 120);
}

void prepare_schedule(Schedule& s) {
  clamp_settings(s);
  for (auto& folder : s.folders) {
    for (auto& ramp : folder.ramps) clean_keyframes(ramp);
    sort_folder(folder);
  }
}

uint64_t schedule_item_count(const Schedule& s) {
  uint64_t n = 0;
  for (const auto& f : s.folders) n += f.clips.size() + f.holds.size() + f.ramps.size();
  return n;
}

uint64_t install_schedule(Schedule doc) {
  prepare_schedule(doc);
  const uint64_t count = schedule_item_count(doc);
  std::vector<std::string> prefire = std::move(doc.prefire);
  doc.prefire.clear();
  auto next = std::make_shared<const Schedule>(std::move(doc));
  {
    std::lock_guard lock(g_slot_mu);
    // A stale document from the same sender (same generation, sequence not newer) must not undo a newer one.
    const bool stale = g_slot && !next->gen.empty() && next->gen == g_slot->gen && next->seq != 0 &&
                       next->seq <= g_slot->seq;
    // With sequence 5 installed, 4 and 5 of the same generation end here and 6 goes on; an empty
    // generation or sequence 0 is never stale.
    if (stale) return 0;
    // Marked before the clock can see the schedule: a clip it names must not fire in between.
    if (!prefire.empty()) register_prefire(prefire);
    g_slot = next;
  }
  compile_installed_schedule();
  return count;
}

bool replace_installed_if(const ScheduleRef& expected, ScheduleRef next) {
  std::lock_guard lock(g_slot_mu);
  // Compares pointers, not contents: installing an equal document in the meantime still makes this
  // fail.
  if (g_slot != expected) return false;
  g_slot = std::move(next);
  return true;
}

}  // namespace ksrn
