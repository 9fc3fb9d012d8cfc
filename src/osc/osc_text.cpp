/*
 * Reads unsigned decimal text digit by digit, testing the range after each digit so the 64-bit
 * total stays far from overflow.
 */
#include "osc/osc_text.h"

namespace ksrn {

std::optional<uint32_t> parse_u32_text(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

}  // namespace ksrn
