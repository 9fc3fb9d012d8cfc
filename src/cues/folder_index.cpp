/*
 * Turns a folder's sorted record lists into tables that lead from a frame, id, layer, group or key
 * to row numbers. Most tables run parallel to a list and share its row number as index, so each
 * loop has to push one entry per record, even an empty one. Follows take three stages: per-row
 * facts and messages, then the sorted layers, then rows grouped by id. Layer positions exist only
 * after the sort, which is why they are filled in late. The result holds row numbers, so changing
 * a list afterwards calls for a new index.
 */
#include "cues/folder_index.h"

#include <algorithm>
#include <atomic>

#include "cues/follow_address.h"
#include "cues/follow_groups.h"
#include "cues/follow_live.h"
#include "cues/frame_math.h"
#include "cues/on_message.h"
#include "util/text.h"

namespace ksrn {

namespace {
template <class T, class End>
SpanIndex span_index(const std::vector<T>& items, End end_of) {
  std::vector<int64_t> frames, ends;
  frames.reserve(items.size());
  ends.reserve(items.size());
  for (const auto& item : items) {
    frames.push_back(item.frame);
    ends.push_back(end_of(item));
  }
  return SpanIndex(std::move(frames), ends);
}

// Lower case matches follow_clip_address, which lowers its result too. Message order and repeated
// addresses are kept, and a record with no "on" message yields an empty list.
std::vector<std::string> on_addresses(const std::vector<SchedMsg>& msgs) {
  std::vector<std::string> out;
  for (const auto& m : msgs)
    if (osc_args_on(m.args)) out.push_back(ascii_lower(m.address));
  return out;
}
}  // namespace

std::shared_ptr<const FolderIndex> build_folder_index(const SchedFolder& folder) {
  auto ix = std::make_shared<FolderIndex>();
  ix->clips = span_index(folder.clips, [](const SchedClip& c) { return span_end(c.frame, c.dur); });
  ix->holds = span_index(folder.holds, [](const SchedHold& h) { return span_end(h.frame, h.dur); });
  // Ends are exclusive, so the extra 1 keeps the ramp's last frame inside: frame 100 with dur 50
  // ends at 151, and frame 150 still counts.
  ix->ramps = span_index(folder.ramps, [](const SchedRamp& r) { return sat_add(sat_add(r.frame, r.dur), 1); });
  // Sized up front: rehashing tables of a large show would cost a patch more than the edit itself.
  ix->clip_by_id.reserve(folder.clips.size());
  ix->clip_on_addresses.reserve(folder.clips.size());
  ix->hold_by_id.reserve(folder.holds.size());
  ix->hold_on_addresses.reserve(folder.holds.size());
  ix->ramp_by_id.reserve(folder.ramps.size());
  ix->follow_by_id.reserve(folder.follows.size());
  for (uint32_t i = 0; i < folder.clips.size(); ++i) {
    // Rows are added in ascending order, so front() is the first clip with the id; follow_catch_up
    // fires that one.
    ix->clip_by_id[folder.clips[i].id].push_back(i);
    ix->clip_on_addresses.push_back(on_addresses(folder.clips[i].msgs));
  }
  for (uint32_t i = 0; i < folder.holds.size(); ++i) {
    // try_emplace leaves an existing entry alone, so a repeated id keeps its lowest row.
    ix->hold_by_id.try_emplace(folder.holds[i].id, i);
    ix->hold_on_addresses.push_back(on_addresses(folder.holds[i].down));
  }
  for (uint32_t i = 0; i < folder.ramps.size(); ++i) ix->ramp_by_id.try_emplace(folder.ramps[i].id, i);
  ix->follows = span_index(folder.follows, [](const SchedFollow& f) { return follow_end_frame(f); });
  ix->follow_facts.reserve(folder.follows.size());
  for (uint32_t i = 0; i < folder.follows.size(); ++i) {
    const SchedFollow& f = folder.follows[i];
    // `clip` and `layer` stay at their defaults here: the first is set once follow_clip has its
    // entry, the second once follow_layers is sorted.
    ix->follow_facts.push_back(FollowFacts{.law = follow_position_law(f),
                                           .drift_tolerance = follow_plain_drift_tolerance(f),
                                           .targets = static_cast<uint32_t>(f.targets.size()),
                                           .group = f.group,
                                           .random = f.mode == "random",
                                           .forward = !(f.mode == "bounce" && f.secs > 0),
                                           .once = f.mode == "once" && f.secs > 0,
                                           .gate = f.gate,
                                           .tracked = follow_tracked(f),
                                           .seekable = follow_seekable(f)});
    ix->follow_play.push_back(follow_direction(f, 2));
    ix->follow_pause.push_back(follow_direction(f, 1));
    // Built for second 0 as a template, its position to be replaced on sending. A follow without
    // targets gets an empty list, which position_started takes as "nothing to position".
    ix->follow_seek.push_back(follow_position_message(f, 0));
    ix->follow_by_key[follow_key(f)].push_back(i);
    ix->follow_clip.push_back(follow_clip_address(folder.follows[i]));
    ix->follow_facts.back().clip = clip_key(ix->follow_clip.back());
    ix->follow_layer_len.push_back(clip_layer_address(ix->follow_clip.back()).size());
    ix->follow_margin.push_back(follow_end_margin_frames(folder.follows[i]));
    ix->follow_layers.emplace_back(std::string_view(ix->follow_clip.back()).substr(0, ix->follow_layer_len.back()));
  }
  // unique drops only neighbouring repeats and the lower_bound below needs order, so the sort
  // comes first.
  std::sort(ix->follow_layers.begin(), ix->follow_layers.end());
  ix->follow_layers.erase(std::unique(ix->follow_layers.begin(), ix->follow_layers.end()), ix->follow_layers.end());
  ix->follows_by_layer.resize(ix->follow_layers.size());
  for (uint32_t i = 0; i < folder.follows.size(); ++i) {
    const std::string_view layer = std::string_view(ix->follow_clip[i]).substr(0, ix->follow_layer_len[i]);
    // The same prefix was put into follow_layers above, so the search finds an exact match and the
    // position is in range.
    const auto at = std::lower_bound(ix->follow_layers.begin(), ix->follow_layers.end(), layer);
    ix->follow_facts[i].layer = static_cast<uint32_t>(at - ix->follow_layers.begin());
    ix->follows_by_layer[ix->follow_facts[i].layer].push_back(i);
    if (folder.follows[i].group != 0) ix->follows_by_group[folder.follows[i].group].push_back(i);
  }
  // Each id's rows side by side, in the order of the ids' first rows.
  std::vector<uint32_t> first_row_with_id(folder.follows.size());
  ix->follow_id_span.resize(folder.follows.size());
  // Only the first row of an id carries its count at this point. Ids A, B, A, C give first rows 0,
  // 1, 0, 3, counts 2, 1, 0, 1, starts 0, 2 and 3 for A, B and C, and follow_id_rows 0, 2, 1, 3.
  for (uint32_t i = 0; i < folder.follows.size(); ++i) {
    const uint32_t first = ix->follow_by_id.try_emplace(folder.follows[i].id, i).first->second;
    first_row_with_id[i] = first;
    ++ix->follow_id_span[first].count;
  }
  uint32_t at = 0;
  for (uint32_t i = 0; i < folder.follows.size(); ++i)
    if (first_row_with_id[i] == i) {
      ix->follow_id_span[i].at = at;
      at += ix->follow_id_span[i].count;
    }
  ix->follow_id_rows.resize(folder.follows.size());
  std::vector<uint32_t> placed(folder.follows.size(), 0);  // by first row
  for (uint32_t i = 0; i < folder.follows.size(); ++i) {
    const uint32_t first = first_row_with_id[i];
    ix->follow_id_rows[ix->follow_id_span[first].at + placed[first]++] = i;
  }
  // Copying in place works because a first row copies itself and the other rows read only first
  // rows.
  for (uint32_t i = 0; i < folder.follows.size(); ++i) ix->follow_id_span[i] = ix->follow_id_span[first_row_with_id[i]];
  ix->has_follows = !folder.follows.empty();
  ix->has_once_follows = std::any_of(ix->follow_facts.begin(), ix->follow_facts.end(), [](const FollowFacts& f) { return f.once; });
  static std::atomic<uint64_t> next_serial{1};
  // Cached row spans point into an index's own storage, so even a rebuild of an unchanged folder
  // needs a new serial. The atomic counter keeps serials distinct across threads.
  ix->serial = next_serial.fetch_add(1);
  return ix;
}

const FolderIndex& folder_index(const SchedFolder& folder, std::shared_ptr<const FolderIndex>& held) {
  // The returned reference lives only as long as `held` or another owner keeps the index. A folder
  // without an index gets a new one on each call, with a new serial, so rows cached from the last
  // call are looked up again.
  held = folder.index ? folder.index : build_folder_index(folder);
  return *held;
}

}  // namespace ksrn
