// The folder index lists the rows that share a follow's id side by side; the follow pass reads them by row
// and by id, and a wrong offset would make it drop, cancel or keep the wrong follows.
#include <gtest/gtest.h>

#include <vector>

#include "cues/folder_index.h"

namespace ksrn {
namespace {

std::vector<uint32_t> listed(std::span<const uint32_t> rows) { return {rows.begin(), rows.end()}; }

TEST(FolderIndexRows, RowsWithTheSameIdAreFoundByRowAndById) {
  struct Case {
    std::vector<std::string> ids;                 // the follows' ids in folder order
    std::vector<std::vector<uint32_t>> by_row;    // rows_with_id of each row
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{"a", "b", "c"}, {{0}, {1}, {2}}},
      {{"a", "b", "a", "c", "b", "a"}, {{0, 2, 5}, {1, 4}, {0, 2, 5}, {3}, {1, 4}, {0, 2, 5}}},
      {{"x", "x"}, {{0, 1}, {0, 1}}},
  };
  for (const auto& c : cases) {
    SchedFolder folder;
    for (size_t i = 0; i < c.ids.size(); ++i) {
      SchedFollow f;
      f.id = c.ids[i];
      f.frame = static_cast<int64_t>(i);
      f.dur = 10;
      folder.follows.push_back(f);
    }
    const auto ix = build_folder_index(folder);
    for (uint32_t i = 0; i < c.ids.size(); ++i) {
      EXPECT_EQ(listed(ix->rows_with_id(i)), c.by_row[i]) << "row " << i;
      EXPECT_EQ(listed(ix->rows_with_id(c.ids[i])), c.by_row[i]) << "id " << c.ids[i];
    }
    EXPECT_TRUE(ix->rows_with_id(std::string("none")).empty());
  }
}

}  // namespace
}  // namespace ksrn
