#pragma once
// For tests that bound how work grows: two sizes of one input timed in the same run, where a quadratic
// version shows as a ratio far beyond the sizes' own. Never an absolute time.
#include <algorithm>
#include <chrono>

namespace ksrn::test {

// The shortest of three runs: the work's cost with the least of the machine's noise in it.
template <class F>
std::chrono::nanoseconds best_time(F&& work) {
  auto best = std::chrono::nanoseconds::max();
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0));
  }
  return best;
}

}  // namespace ksrn::test
