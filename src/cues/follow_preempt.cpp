#include "cues/follow_preempt.h"

#include <algorithm>
#include <unordered_map>

#include "cues/folder_index.h"
#include "cues/follow_address.h"
#include "cues/follow_feedback.h"
#include "cues/follow_groups.h"
#include "cues/frame_math.h"
#include "osc/osc_text.h"
#include "util/text.h"

namespace ksrn {

namespace {

constexpr std::string_view kColumns = "/composition/columns/";
constexpr std::string_view kGroups = "/composition/groups/";
constexpr std::string_view kConnect = "/connect";

// `layer_len`: the length of the clip address's layer part (clip_layer_address), the whole address when it has
// no "/clips/" (then no layer setting counts). Taken from the folder index, so that a follow whose settings
// were never reported costs no read of its address: a column trigger asks this for dozens of follows at once.
bool ignores_at(const SchedFollow& f, std::string_view clip, size_t layer_len) {
  ResolumeFeedback& fb = follow_feedback();
  const std::optional<bool> c = fb.ignore_column_trigger(clip);
  std::optional<bool> l;
  if (layer_len < clip.size()) l = fb.ignore_column_trigger(clip.substr(0, layer_len));
  if (c.value_or(false) || l.value_or(false)) return true;
  if (c || l) return false;
  return f.ignoreCol;
}

// Scans on-message addresses of the clips (other than the follow's source) and holds with a frame in
// [from, to]; clips first, each list in folder order.
bool scan_window(const SchedFolder& folder, const FollowView& v, int64_t from, int64_t to) {
  if (from > to) return false;
  std::shared_ptr<const FolderIndex> scratch;
  const FolderIndex& ix = folder_index(folder, scratch);
  const std::string& key = follow_key(v.follow());
  for (size_t i = ix.clips.starting_from(from), hi = ix.clips.started_by(to); i < hi; ++i) {
    if (folder.clips[i].id == key) continue;
    for (const auto& a : ix.clip_on_addresses[i])
      if (v.preempted_by(a)) return true;
  }
  for (size_t i = ix.holds.starting_from(from), hi = ix.holds.started_by(to); i < hi; ++i)
    for (const auto& a : ix.hold_on_addresses[i])
      if (v.preempted_by(a)) return true;
  return false;
}

}  // namespace

FollowView::FollowView(const SchedFollow& follow, std::string_view clip_address)
    : f_(follow), clip_(clip_address), layer_len_(clip_layer_address(clip_).size()) {}

FollowView::FollowView(const SchedFollow& follow, std::string&& clip_address)
    : f_(follow), owned_(std::move(clip_address)), clip_(owned_), layer_len_(clip_layer_address(clip_).size()) {}

bool FollowView::ignores_column_trigger() const {
  if (ignores_ < 0) ignores_ = ignores_at(f_, clip_, layer_len_) ? 1 : 0;
  return ignores_ == 1;
}

bool FollowView::preempted_by(std::string_view a) const { return FiredOn(a).preempts(*this); }

FiredOn::FiredOn(std::string_view a) : a_(a) {
  if (a == "/composition/disconnectall") {
    kind_ = Kind::kDisconnectAll;
  } else if (a.starts_with(kColumns) && a.ends_with(kConnect)) {
    kind_ = Kind::kColumn;
  } else if (a.starts_with(kGroups) && a.ends_with(kConnect)) {
    const size_t slash = a.find('/', kGroups.size());
    if (slash != std::string_view::npos && a.substr(slash + 1).starts_with("columns/")) {
      const auto g = parse_u32_text(a.substr(kGroups.size(), slash - kGroups.size()));
      kind_ = g ? Kind::kGroupColumn : Kind::kUnnumberedGroupColumn;
      group_ = g.value_or(0);
    }
  }
}

bool FiredOn::preempts(const FollowView& v) const {
  switch (kind_) {
    case Kind::kDisconnectAll: return true;
    case Kind::kColumn: return !v.ignores_column_trigger();
    case Kind::kGroupColumn: {
      // Membership first: most follows are on layers outside the group, and the setting costs more to look up.
      bool member = v.follow().group != 0 && v.follow().group == group_;
      if (!member) {
        if (!members_) members_ = known_group_layers(group_);
        member = std::binary_search(members_->begin(), members_->end(), v.layer());
      }
      return member && !v.ignores_column_trigger();
    }
    case Kind::kUnnumberedGroupColumn:
      if (v.ignores_column_trigger()) return false;
      break;
    case Kind::kOther: break;
  }
  const std::string_view a = a_;
  const std::string_view layer = v.layer();
  if (!a.starts_with(layer)) return false;
  const std::string_view rest = a.substr(layer.size());
  if (rest == "/clear") return true;
  // "/clips/<n>/connect": another clip of the same layer takes it over. The layer is matched with its "/",
  // so layer 30 never preempts layer 3.
  if (rest.size() >= 15 && rest.starts_with("/clips/") && rest.ends_with(kConnect)) {
    if (const auto n = parse_u32_text(rest.substr(7, rest.size() - 15))) return *n != v.follow().clip;
  }
  return false;
}

std::optional<std::string_view> FiredOn::own_layer() const {
  const std::string_view a = a_;
  if (a.ends_with("/clear")) return a.substr(0, a.size() - 6);
  // The clip number holds no "/clips/", so this is where the layer ends.
  if (const size_t clips = a.rfind("/clips/"); clips != std::string_view::npos && a.ends_with(kConnect))
    return a.substr(0, clips);
  return std::nullopt;
}

bool FiredOn::may_preempt(const std::vector<std::string>& layers) const {
  if (kind_ == Kind::kDisconnectAll || kind_ == Kind::kColumn || kind_ == Kind::kGroupColumn) return true;
  const auto layer = own_layer();
  return layer && std::binary_search(layers.begin(), layers.end(), *layer);
}

FiredOn::Reach FiredOn::reach(const std::vector<std::string>& layers) const {
  Reach r;
  auto add_layer = [&](std::string_view layer) {
    auto it = std::lower_bound(layers.begin(), layers.end(), layer);
    if (it != layers.end() && *it == layer) r.layers.push_back(static_cast<uint32_t>(it - layers.begin()));
  };
  switch (kind_) {
    case Kind::kGroupColumn:
      // preempts(): the follow's own group, or a layer known to be in the group.
      r.group = group_;
      if (!members_) members_ = known_group_layers(group_);
      for (const auto& layer : *members_) add_layer(layer);
      std::sort(r.layers.begin(), r.layers.end());
      break;
    case Kind::kOther:
      // preempts(): the address is the follow's layer followed by "/clear" or "/clips/<n>/connect".
      if (const auto layer = own_layer()) add_layer(*layer);
      break;
    default:
      r.all = true;
  }
  return r;
}

bool follow_layer_ignores_column_trigger(const SchedFollow& follow) {
  const std::string clip = follow_clip_address(follow);
  return ignores_at(follow, clip, clip_layer_address(clip).size());
}

bool address_preempts_follow(const SchedFollow& follow, std::string_view address) {
  return FollowView(follow, follow_clip_address(follow)).preempted_by(ascii_lower(address));
}

// The scans take the follow's precomputed address when it is one of the folder's own records.
bool scan_for(const SchedFolder& folder, const SchedFollow& follow, int64_t from, int64_t to) {
  std::shared_ptr<const FolderIndex> scratch;
  const FolderIndex& ix = folder_index(folder, scratch);
  const auto* first = folder.follows.data();
  if (&follow >= first && &follow < first + folder.follows.size()) {
    const size_t i = static_cast<size_t>(&follow - first);
    return scan_window(folder, FollowView(follow, ix.follow_clip[i], ix.follow_layer_len[i]), from, to);
  }
  return scan_window(folder, FollowView(follow, follow_clip_address(follow)), from, to);
}

bool follow_preempted_in_window(const SchedFolder& folder, const SchedFollow& follow, int64_t from) {
  return scan_for(folder, follow, from, sat_add(follow_end_frame(follow), follow_end_margin(follow)));
}

bool follow_retriggered_by_cue(const SchedFolder& folder, const SchedFollow& follow, int64_t upto) {
  return scan_for(folder, follow, sat_add(follow.frame, 1), upto);
}

std::vector<std::string> preempted_follow_sources(const SchedFolder& folder, int64_t frame) {
  std::shared_ptr<const FolderIndex> scratch;
  const FolderIndex& ix = folder_index(folder, scratch);
  // Active follows (not piano) in folder order; follows are sorted by frame, so stop at the first later one.
  std::vector<uint32_t> active;
  for (uint32_t i = 0; i < folder.follows.size(); ++i) {
    const SchedFollow& f = folder.follows[i];
    if (f.frame > frame) break;
    if (!f.piano && frame < sat_add(f.frame, follow_span(f))) active.push_back(i);
  }
  // Keys with a gated follow whose layer is a known member of its group.
  std::unordered_map<std::string_view, bool> key_has_member;
  for (uint32_t i : active) {
    const SchedFollow& f = folder.follows[i];
    if (f.gate && lookup_clip_layer_state(f.group, ix.follow_clip[i])) key_has_member[follow_key(f)] = true;
  }
  std::vector<std::string_view> order;
  std::unordered_map<std::string_view, bool> flag;
  for (uint32_t i : active) {
    const SchedFollow& f = folder.follows[i];
    const std::string& key = follow_key(f);
    const FollowView view(f, ix.follow_clip[i], ix.follow_layer_len[i]);
    if (!f.src.empty() && f.src != f.id && view.ignores_column_trigger()) continue;
    if (f.gate && !lookup_clip_layer_state(f.group, view.clip()) &&
        (key_has_member.count(key) || layer_known_not_in_group(f.group, view.clip())))
      continue;
    auto [it, fresh] = flag.try_emplace(key, true);
    if (fresh) order.push_back(key);
    // The flag is an AND over the key's follows: once false, the remaining scans cannot change it.
    if (it->second) it->second = scan_window(folder, view, sat_add(f.frame, 1), frame);
  }
  std::vector<std::string> out;
  for (auto k : order)
    if (flag[k]) out.emplace_back(k);
  return out;
}

}  // namespace ksrn
