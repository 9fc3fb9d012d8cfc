// A patch merges its items into the installed, sorted lists instead of sorting the folder again: the
// result must be exactly what removing, appending and a stable sort of the whole list gives, ties included
// (same frame, ord and id), and the index must describe the new lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "cues/folder_index.h"
#include "cues/installed.h"
#include "cues/patch.h"

namespace ksrn {
namespace {

SchedClip clip(std::mt19937& rng, const std::string& tag) {
  SchedClip c;
  c.id = "c" + std::to_string(rng() % 12);  // ids repeat on purpose
  c.frame = static_cast<int64_t>(rng() % 8);
  c.ord = static_cast<int64_t>(rng() % 2);
  c.msgs.push_back(SchedMsg{"127.0.0.1", 7000, "/" + tag, {}});
  return c;
}

std::vector<std::string> tags(const std::vector<SchedClip>& clips) {
  std::vector<std::string> out;
  for (const auto& c : clips) out.push_back(c.id + "@" + std::to_string(c.frame) + c.msgs[0].address);
  return out;
}

TEST(PatchOrder, SameListsAsAFullStableSort) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    Schedule s;
    s.gen = "g";
    s.seq = 1;
    s.folders.resize(1);
    s.folders[0].id = "F";
    for (int i = 0; i < 30; ++i) s.folders[0].clips.push_back(clip(rng, "old" + std::to_string(i)));
    ASSERT_EQ(install_schedule(s), 30u);
    const std::vector<SchedClip> installed = current_schedule()->folders[0].clips;

    SchedPatch p;
    p.gen = "g";
    p.base = 1;
    p.seq = 2;
    FolderPatch fp;
    fp.id = "F";
    for (int i = 0; i < static_cast<int>(rng() % 6); ++i) fp.clips.push_back(clip(rng, "new" + std::to_string(i)));
    for (int i = 0; i < static_cast<int>(rng() % 3); ++i) fp.remove.push_back("c:c" + std::to_string(rng() % 12));
    fp.remove.push_back("h:c1");  // another kind's key leaves clips alone
    p.folders.push_back(fp);

    std::vector<SchedClip> want = installed;
    std::erase_if(want, [&](const SchedClip& c) {
      if (std::find(fp.remove.begin(), fp.remove.end(), "c:" + c.id) != fp.remove.end()) return true;
      return std::any_of(fp.clips.begin(), fp.clips.end(), [&](const SchedClip& a) { return a.id == c.id; });
    });
    want.insert(want.end(), fp.clips.begin(), fp.clips.end());
    std::stable_sort(want.begin(), want.end(), item_before<SchedClip>);

    ASSERT_EQ(std::get<uint64_t>(apply_schedule_patch(p)), want.size()) << round;
    const SchedFolder& got = current_schedule()->folders[0];
    EXPECT_EQ(tags(got.clips), tags(want)) << round;
    ASSERT_TRUE(got.index);
    EXPECT_EQ(got.index->clips.size(), got.clips.size());
    for (const auto& [id, rows] : got.index->clip_by_id)
      for (uint32_t r : rows) EXPECT_EQ(got.clips[r].id, id);
    clear_installed_schedule();
  }
}

}  // namespace
}  // namespace ksrn
