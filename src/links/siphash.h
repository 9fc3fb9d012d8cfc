#pragma once
// SipHash-1-3 (one compression round, three finalisation rounds), 64-bit result.
#include <cstdint>
#include <string_view>

namespace ksrn {

uint64_t siphash13(uint64_t k0, uint64_t k1, std::string_view bytes);

}  // namespace ksrn
