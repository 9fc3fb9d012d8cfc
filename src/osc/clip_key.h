#pragma once
// A clip base address as the record of our connects holds it: a 64-bit hash of its lower-case form, which
// the follow index works out once per follow. Two different addresses share one with odds of about one in
// 10^19; only then could our connect to one clip hide a "not connected" report of the other.
#include <cstdint>
#include <string_view>

namespace ksrn {

using ClipKey = uint64_t;
ClipKey clip_key(std::string_view clip_address);

}  // namespace ksrn
