#pragma once
// What each step of a folder would otherwise recompute, built once when the schedule is installed.
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "cues/follow_address.h"
#include "cues/schedule.h"
#include "cues/span_index.h"
#include "osc/clip_key.h"

namespace ksrn {

// What the follow pass reads of a follow on every step, copied out of its record: a pass over a few hundred
// live follows then reads one small array in order instead of records full of texts.
struct FollowFacts {
  PositionLaw law;
  double drift_tolerance = 0;  // seconds, for a plain LTC position (precise positions and the clock do better)
  uint32_t targets = 0;
  uint32_t group = 0;
  uint32_t layer = 0;  // its layer address's position in follow_layers
  ClipKey clip = 0;    // clip_key of its clip address, which notes our connects to it
  bool random = false;
  bool forward = false;  // its play direction is always forward (2): not a bounce with a length
  bool once = false;  // "once" with a length: follow_eval's end rules
  bool gate = false;
  bool tracked = false;  // follow_tracked
  bool seekable = false;  // follow_seekable
};

struct FolderIndex {
  SpanIndex clips;  // span frame .. frame + max(dur, 1)
  SpanIndex holds;  // same
  SpanIndex ramps;  // span frame .. frame + dur, both ends included
  std::unordered_map<std::string, std::vector<uint32_t>> clip_by_id;  // ids may repeat
  std::unordered_map<std::string, uint32_t> hold_by_id;               // first hold with the id
  std::unordered_map<std::string, uint32_t> ramp_by_id;               // first ramp with the id
  // Addresses of each clip's / hold's "on" messages in lower case (the follow preemption reads them).
  std::vector<std::vector<std::string>> clip_on_addresses;
  std::vector<std::vector<std::string>> hold_on_addresses;
  SpanIndex follows;  // span frame .. follow_end_frame (piano follows included)
  std::unordered_map<std::string, uint32_t> follow_by_id;  // id -> the first row with it (ids may repeat)
  // The rows of each id side by side (a column's follows are rows side by side, so their entries are too),
  // and where those of row i's id lie: the follow pass reads them by row, where looking the id up in the
  // table cost a column's step more than everything else it does for its 16 new follows.
  std::vector<uint32_t> follow_id_rows;
  struct IdRows {
    uint32_t at = 0;
    uint32_t count = 0;
  };
  std::vector<IdRows> follow_id_span;  // by row
  std::vector<std::string> follow_clip;      // each follow's follow_clip_address
  std::vector<size_t> follow_layer_len;      // length of its layer part (the text before "/clips/")
  std::vector<FrameSpan> follow_margin;      // each follow's end margin
  std::vector<std::string> follow_layers;    // the distinct layer parts of follow_clip, sorted
  std::vector<FollowFacts> follow_facts;
  std::vector<std::vector<SchedMsg>> follow_play;   // each follow's direction 2 (play forward) messages
  std::vector<std::vector<SchedMsg>> follow_pause;  // direction 1 (stand still)
  std::vector<std::vector<SchedMsg>> follow_seek;   // its position messages, the position to be filled in
  std::unordered_map<std::string, std::vector<uint32_t>> follow_by_key;  // follow_key -> rows
  std::vector<std::vector<uint32_t>> follows_by_layer;                   // by position in follow_layers
  std::unordered_map<uint32_t, std::vector<uint32_t>> follows_by_group;  // group -> rows (not group 0)
  bool has_follows = false;
  bool has_once_follows = false;  // a follow with FollowFacts::once: the follow pass looks for their ends
  // Unique per built index, never 0: states that cache rows of an index (FollowState) compare it.
  uint64_t serial = 0;

  // The rows whose follow has the id of row `row`, ascending, `row` among them.
  std::span<const uint32_t> rows_with_id(uint32_t row) const {
    const IdRows r = follow_id_span[row];
    return std::span<const uint32_t>(follow_id_rows).subspan(r.at, r.count);
  }
  // The rows whose follow has the id; none when no follow has it.
  std::span<const uint32_t> rows_with_id(const std::string& id) const {
    auto it = follow_by_id.find(id);
    return it == follow_by_id.end() ? std::span<const uint32_t>() : rows_with_id(it->second);
  }
};

// Builds the index of a folder whose lists are already sorted.
std::shared_ptr<const FolderIndex> build_folder_index(const SchedFolder& folder);

// The folder's index, also left in `held` (which keeps it alive for as long as the caller needs it); one is
// built for a folder that was never prepared (tests building folders by hand).
const FolderIndex& folder_index(const SchedFolder& folder, std::shared_ptr<const FolderIndex>& held);

}  // namespace ksrn
