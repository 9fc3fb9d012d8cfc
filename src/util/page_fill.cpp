#include "util/page_fill.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "util/thread_name.h"

namespace ksrn {

namespace {

constexpr uintptr_t kChunk = uintptr_t{2} << 20;  // a huge page
constexpr size_t kMinSize = size_t{1} << 20;
// Two helpers take the faults faster than the Base64 decoder fills the memory.
constexpr size_t kHelpers = 2;

}  // namespace

PageFill::PageFill([[maybe_unused]] void* data, [[maybe_unused]] size_t size) {
#ifdef MADV_POPULATE_WRITE
  if (size < kMinSize) return;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data) & ~uintptr_t{4095};
  const uintptr_t end = reinterpret_cast<uintptr_t>(data) + size;
  helpers_.reserve(kHelpers);
  try {
    for (size_t h = 0; h < kHelpers; ++h)
      helpers_.push_back(spawn_named("ksrn-page-fill", [this, begin, end, h] {
        // Chunks h, h + kHelpers, ... on huge-page bounds: the helpers move forward side by side, ahead of
        // the writer, one fault a chunk where the memory has huge pages.
        for (uintptr_t k = begin / kChunk + h; k * kChunk < end && !stopping_.load(std::memory_order_relaxed);
             k += kHelpers) {
          const uintptr_t from = std::max(begin, k * kChunk), to = std::min(end, (k + 1) * kChunk);
          // Contents stay as they are; a kernel without the advice answers EINVAL, and the writer faults alone.
          if (::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) != 0) return;
        }
      }));
  } catch (const std::system_error&) {
    stop();  // no thread to spare: the writer faults alone
  }
#endif
}

void PageFill::stop() {
  stopping_.store(true, std::memory_order_relaxed);
  for (auto& t : helpers_) t.join();
  helpers_.clear();
}

}  // namespace ksrn
