#pragma once
// A clip base address as the record of our connects holds it: a 64-bit hash of its lower-case form, which
// the follow index works out once per follow. Two clips connected within 250 ms of each other would have to
// share one (odds of about one in 10^16) for a stale report of one to be taken for the other's.
#include <cstdint>
#include <string_view>

namespace ksrn {

using ClipKey = uint64_t;
ClipKey clip_key(std::string_view clip_address);

}  // namespace ksrn
