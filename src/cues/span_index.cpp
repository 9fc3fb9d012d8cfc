/*
 * Builds the max-tree from the leaves up, padded to a power of two with the lowest value, which no
 * "end > t" test passes.
 */
#include "cues/span_index.h"

#include <limits>

namespace ksrn {

SpanIndex::SpanIndex(std::vector<int64_t> frames, const std::vector<int64_t>& ends) : frames_(std::move(frames)) {
  leaves_ = 1;
  while (leaves_ < frames_.size()) leaves_ *= 2;
  tree_.assign(2 * leaves_, std::numeric_limits<int64_t>::min());
  for (size_t i = 0; i < ends.size(); ++i) tree_[leaves_ + i] = ends[i];
  for (size_t n = leaves_ - 1; n >= 1; --n) tree_[n] = std::max(tree_[2 * n], tree_[2 * n + 1]);
}

}  // namespace ksrn
