#include "cues/patch.h"

#include <algorithm>
#include <unordered_set>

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

template <class T>
void replace_items(std::vector<T>& items, const std::vector<T>& added, const char* kind,
                   const std::unordered_set<std::string>& keys) {
  std::erase_if(items, [&](const T& item) { return keys.count(kind + item.id) != 0; });
  items.insert(items.end(), added.begin(), added.end());
}

SchedFolder patched_folder(const SchedFolder& installed, const FolderPatch& p) {
  std::unordered_set<std::string> keys(p.remove.begin(), p.remove.end());
  for (const auto& c : p.clips) keys.insert("c:" + c.id);
  for (const auto& h : p.holds) keys.insert("h:" + h.id);
  for (const auto& r : p.ramps) keys.insert("r:" + r.id);
  for (const auto& f : p.follows) keys.insert("f:" + f.id);
  SchedFolder f = installed;
  f.offset = p.offset;
  // A folder the patch leaves alone keeps its sorted lists and its index.
  if (keys.empty()) return f;
  replace_items(f.clips, p.clips, "c:", keys);
  replace_items(f.holds, p.holds, "h:", keys);
  std::erase_if(f.ramps, [&](const SchedRamp& r) { return keys.count("r:" + r.id) != 0; });
  for (SchedRamp r : p.ramps) {
    clean_keyframes(r);
    f.ramps.push_back(std::move(r));
  }
  replace_items(f.follows, p.follows, "f:", keys);
  sort_folder(f);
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
    // Optimistic: built without a lock, stored only while the slot still holds the snapshot it came from.
    if (!replace_installed_if(s, std::make_shared<const Schedule>(std::move(next)))) continue;
    if (!patch.prefire.empty()) register_prefire(patch.prefire);
    compile_installed_schedule();
    return count;
  }
  return std::string("base");
}

}  // namespace ksrn
