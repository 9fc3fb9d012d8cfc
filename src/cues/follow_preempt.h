#pragma once
// Which cue messages take a followed clip off its layer. Resolume replaces or stops a layer's clip when
// another clip of the layer connects, the layer is cleared, a column (of the composition, or of a group the
// layer belongs to) is triggered and the layer takes column triggers, or everything is disconnected. The
// engine sends all of these itself, so an address tells whether a follow is over.
#include <cstdint>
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

}  // namespace ksrn
