#include "cues/patch.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_set>

#include "cues/folder_index.h"
#include "cues/installed.h"
#include "cues/prefire.h"

namespace ksrn {

namespace {
constexpr int kAttempts = 3;

bool matches(const Schedule& s, const SchedPatch& p) {
  if (s.gen != p.gen || s.seq != p.base || s.folders.size() != p.folders.size()) return false;
  for (size_t i = 0; i < s.folders.size(); ++i)
    if (s.folders[i].id != p.folders[i].id) return false;
  return true;
}

// The ids a patch takes out of one list of a folder: those it removes and those it replaces.
template <class T>
std::unordered_set<std::string> replaced_ids(const std::vector<std::string>& remove, std::string_view kind,
                                            const std::vector<T>& added) {
  std::unordered_set<std::string> ids;
  for (const auto& key : remove)
    if (key.size() >= kind.size() && key.compare(0, kind.size(), kind) == 0) ids.insert(key.substr(kind.size()));
  for (const auto& item : added) ids.insert(item.id);
  return ids;
}

// One list after the patch: the installed items it keeps, in their (sorted) order, merged with the added
// ones. A list the patch does not touch is copied as it is, and a touched one is never re-sorted whole:
// a ten-item edit of a 20,000-item show must not pay for sorting the show again. Ties keep the installed
// item first and added items in patch order, as a stable sort of kept-then-added would.
template <class T>
std::vector<T> patched_list(const std::vector<T>& installed, std::vector<T> added, std::string_view kind,
                            const std::vector<std::string>& remove) {
  const auto ids = replaced_ids(remove, kind, added);
  if (ids.empty()) return installed;
  std::vector<T> out;
  out.reserve(installed.size() + added.size());
  for (const auto& item : installed)
    if (!ids.count(item.id)) out.push_back(item);
  std::stable_sort(added.begin(), added.end(), item_before<T>);
  const auto mid = static_cast<std::ptrdiff_t>(out.size());
  out.insert(out.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  std::inplace_merge(out.begin(), out.begin() + mid, out.end(), item_before<T>);
  return out;
}

SchedFolder patched_folder(const SchedFolder& installed, const FolderPatch& p) {
  const bool touched = !p.remove.empty() || !p.clips.empty() || !p.holds.empty() || !p.ramps.empty() ||
                       !p.follows.empty();
  // A folder the patch leaves alone keeps its lists and its index.
  if (!touched) {
    SchedFolder f = installed;
    f.offset = p.offset;
    return f;
  }
  // Copies of the added items: a lost compare-and-swap builds again from the same patch.
  std::vector<SchedRamp> ramps = p.ramps;
  for (auto& r : ramps) clean_keyframes(r);
  SchedFolder f;
  f.id = installed.id;
  f.offset = p.offset;
  f.clips = patched_list(installed.clips, p.clips, "c:", p.remove);
  f.holds = patched_list(installed.holds, p.holds, "h:", p.remove);
  f.ramps = patched_list(installed.ramps, std::move(ramps), "r:", p.remove);
  f.follows = patched_list(installed.follows, p.follows, "f:", p.remove);
  f.index = build_folder_index(f);
  return f;
}
}  // namespace

std::variant<uint64_t, std::string> apply_schedule_patch(SchedPatch patch) {
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const ScheduleRef s = current_schedule();
    if (!s || !matches(*s, patch)) return std::string("base");
    Schedule next;
    next.folders.reserve(s->folders.size());
    for (size_t i = 0; i < s->folders.size(); ++i) next.folders.push_back(patched_folder(s->folders[i], patch.folders[i]));
    next.preferred = patch.preferred;
    next.catchUp = patch.catchUp;
    next.maxLate = patch.maxLate;
    next.strictTol = patch.strictTol;
    next.mode = patch.mode;
    next.internalFolder = patch.internalFolder;
    next.gen = s->gen;
    next.seq = patch.seq;
    clamp_settings(next);
    const uint64_t count = schedule_item_count(next);
    // Marked before the clock can see the patched schedule, so a clip the patch brings under the playhead
    // cannot fire in between; marks of a lost attempt are marked again by the next.
    if (!patch.prefire.empty()) register_prefire(patch.prefire);
    // Optimistic: built without a lock, stored only while the slot still holds the snapshot it came from.
    if (!replace_installed_if(s, std::make_shared<const Schedule>(std::move(next)))) continue;
    compile_installed_schedule();
    return count;
  }
  return std::string("base");
}

}  // namespace ksrn
