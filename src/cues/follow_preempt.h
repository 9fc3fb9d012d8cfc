#pragma once
// Which cue messages take a followed clip off its layer. Resolume replaces or stops a layer's clip when
// another clip of the layer connects, the layer is cleared, a column (of the composition, or of a group the
// layer belongs to) is triggered and the layer takes column triggers, or everything is disconnected. The
// engine sends all of these itself, so an address tells whether a follow is over.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cues/schedule.h"

namespace ksrn {

// Resolume reported the follow's clip or layer as ignoring column triggers; without a report, ignoreCol.
bool follow_layer_ignores_column_trigger(const SchedFollow& follow);

// An on message to `address` (any case) preempts the follow.
bool address_preempts_follow(const SchedFollow& follow, std::string_view address);

// A clip (other than the follow's own source) or hold of the folder with a frame from `from` to the follow's
// end plus its end margin carries a preempting on message.
bool follow_preempted_in_window(const SchedFolder& folder, const SchedFollow& follow, int64_t from);

// Same scan over the cues after the follow's frame up to and including `upto`.
bool follow_retriggered_by_cue(const SchedFolder& folder, const SchedFollow& follow, int64_t upto);

// Keys of the follows active at `frame` all of whose (counting) follows were preempted by later cues, in
// folder order: on a catch-up their source clips must not fire again.
std::vector<std::string> preempted_follow_sources(const SchedFolder& folder, int64_t frame);

// What the scans need of one follow, computed once: its lower-case clip and layer addresses and (looked up
// when first needed) whether its layer ignores column triggers.
class FollowView {
 public:
  // Borrows the address text (a precomputed one of the folder index), which must outlive the view.
  FollowView(const SchedFollow& follow, std::string_view clip_address);
  FollowView(const SchedFollow& follow, std::string_view clip_address, size_t layer_len)
      : f_(follow), clip_(clip_address), layer_len_(layer_len) {}
  FollowView(const SchedFollow& follow, std::string&& clip_address);
  FollowView(const FollowView&) = delete;
  FollowView& operator=(const FollowView&) = delete;
  const SchedFollow& follow() const { return f_; }
  std::string_view clip() const { return clip_; }
  std::string_view layer() const { return std::string_view(clip_).substr(0, layer_len_); }
  bool ignores_column_trigger() const;
  // `lower` is an address already in lower case.
  bool preempted_by(std::string_view lower) const;

 private:
  const SchedFollow& f_;
  std::string owned_;
  std::string_view clip_;
  size_t layer_len_;
  mutable int ignores_ = -1;  // -1 not looked up yet
};

// An on message read once for matching against many follows: what it triggers, and for a group's column the
// layers known to be in the group (read when first needed).
class FiredOn {
 public:
  // Borrows `lower`, an address already in lower case, which must outlive this.
  explicit FiredOn(std::string_view lower);
  bool preempts(const FollowView& view) const;
  // Whether it can preempt any follow whose layer address is one of `layers` (sorted): a composition-wide
  // trigger can, a layer's own clear or clip connect only on those layers. Lets a pass skip its follows
  // when an unrelated clip fires.
  bool may_preempt(const std::vector<std::string>& layers) const;

  // The follows it can preempt at all, told by the group and the layer of each: a follow outside the reach
  // is never preempted, so a pass need not build its view and match it. Layers are positions in `layers`
  // (a folder's sorted layer addresses).
  struct Reach {
    bool all = false;
    uint32_t group = 0;             // 0: none by group
    std::vector<uint32_t> layers;   // sorted
    bool covers(uint32_t follow_group, uint32_t layer) const {
      return all || (group != 0 && follow_group == group) || std::binary_search(layers.begin(), layers.end(), layer);
    }
  };
  Reach reach(const std::vector<std::string>& layers) const;

 private:
  enum class Kind : uint8_t { kDisconnectAll, kColumn, kGroupColumn, kUnnumberedGroupColumn, kOther };
  // The layer a clear or a clip connect addresses.
  std::optional<std::string_view> own_layer() const;
  std::string_view a_;
  Kind kind_ = Kind::kOther;
  uint32_t group_ = 0;
  mutable std::optional<std::vector<std::string>> members_;
};

}  // namespace ksrn
