#pragma once
#include <cstddef>

namespace ksrn {

// Asks the kernel to back the whole 2 MB pages inside [data, data + size) with huge pages before they are
// first written: a 64 MB song then costs 32 page faults instead of 16,000, each of them dear on a virtual
// machine. Only a hint: where the system has no such advice, or refuses it, nothing changes.
void prefer_huge_pages(void* data, size_t size);

}  // namespace ksrn
