/*
 * Rounds a range inward to 2 MB bounds and advises what is left.
 */
#include "util/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace ksrn {

void prefer_huge_pages([[maybe_unused]] void* data, [[maybe_unused]] size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
  // 6 MB at address 3 MB leaves 4 to 8 MB; without a whole page, nothing.
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace ksrn
