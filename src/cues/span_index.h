#pragma once
// Which items of a frame-sorted list cover a frame, without walking the whole list: the items are sorted by
// their first frame, and a max-tree over their (exclusive) ends finds the ones still running in
// O(k log n). A step late in a long show otherwise rescans every cue before the playhead.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace ksrn {

class SpanIndex {
 public:
  SpanIndex() = default;
  // frames must be ascending; ends[i] is the first frame after item i.
  SpanIndex(std::vector<int64_t> frames, const std::vector<int64_t>& ends);

  size_t size() const { return frames_.size(); }
  // Index of the first item whose frame is greater than c (the items before it have started by c).
  size_t started_by(int64_t c) const {
    return static_cast<size_t>(std::upper_bound(frames_.begin(), frames_.end(), c) - frames_.begin());
  }
  // The first frame after c at which an item starts; past the last one, the largest frame.
  int64_t next_start_after(int64_t c) const {
    const size_t k = started_by(c);
    return k < frames_.size() ? frames_[k] : std::numeric_limits<int64_t>::max();
  }
  // The first frame after item i's span.
  int64_t end_of(size_t i) const { return tree_[leaves_ + i]; }
  // Index of the first item whose frame is at least c.
  size_t starting_from(int64_t c) const {
    return static_cast<size_t>(std::lower_bound(frames_.begin(), frames_.end(), c) - frames_.begin());
  }

  // Calls f(i) for every i < hi with end > t, in ascending order of i.
  template <class F>
  void each_ending_after(size_t hi, int64_t t, F&& f) const {
    if (hi == 0 || frames_.empty()) return;
    visit(1, 0, leaves_, hi, t, f);
  }

 private:
  // Below this many leaves a subtree's ends are read in a row: cheaper than descending to every leaf, which
  // cost most of a step when a couple of hundred follows run at once.
  static constexpr size_t kScanLeaves = 16;

  template <class F>
  void visit(size_t node, size_t lo, size_t len, size_t hi, int64_t t, F& f) const {
    if (lo >= hi || tree_[node] <= t) return;
    if (len <= kScanLeaves) {
      const size_t last = std::min(lo + len, hi);
      for (size_t i = lo; i < last; ++i)
        if (tree_[leaves_ + i] > t) f(i);
      return;
    }
    const size_t half = len / 2;
    visit(2 * node, lo, half, hi, t, f);
    visit(2 * node + 1, lo + half, half, hi, t, f);
  }

  std::vector<int64_t> frames_;
  std::vector<int64_t> tree_;  // 1-based heap of maxima; leaves at [leaves_, 2*leaves_)
  size_t leaves_ = 0;
};

}  // namespace ksrn
