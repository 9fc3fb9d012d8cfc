#pragma once
// Small text rules the OSC and Resolume code shares.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ksrn {

// ASCII letters lower-cased, every other byte unchanged (so positions match the original).
std::string ascii_lower(std::string_view s);

// Leading and trailing white space removed.
std::string_view trim_ws(std::string_view s);

// Decimal digits with an optional leading "+", within 32 bits unsigned; nothing otherwise.
std::optional<uint32_t> parse_u32_text(std::string_view s);

}  // namespace ksrn

