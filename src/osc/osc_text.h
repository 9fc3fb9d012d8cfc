#pragma once
// Small text rules the OSC and Resolume code shares.
#include <cstdint>
#include <optional>
#include <string_view>

#include "util/text.h"

namespace ksrn {

// Decimal digits with an optional leading "+", within 32 bits unsigned; nothing otherwise.
std::optional<uint32_t> parse_u32_text(std::string_view s);

}  // namespace ksrn
