#pragma once
// A schedule patch: the edits of the show since the installed schedule the front end computed it from.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cues/schedule.h"

namespace ksrn {

struct FolderPatch {
  std::string id;
  int64_t offset = 0;
  std::vector<SchedClip> clips;
  std::vector<SchedHold> holds;
  std::vector<SchedRamp> ramps;
  std::vector<SchedFollow> follows;
  std::vector<std::string> remove;  // item keys: "c:", "h:", "r:" or "f:" and the item's id
};

struct SchedPatch {
  std::string gen;
  uint64_t base = 0;
  uint64_t seq = 0;
  std::vector<FolderPatch> folders;
  std::vector<std::string> preferred;
  int64_t catchUp = 75;
  int64_t maxLate = 250;
  int64_t strictTol = 5;
  std::string mode;
  std::optional<std::string> internalFolder;
  std::vector<std::string> prefire;
};

// Applies the patch to the installed schedule with an optimistic compare-and-swap (3 attempts); answers the
// count of clips, holds and ramps of the patched schedule, or the error text "base" or "lock".
std::variant<uint64_t, std::string> apply_schedule_patch(SchedPatch patch);

}  // namespace ksrn
