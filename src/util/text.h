#pragma once
// Small text rules several subsystems share.
#include <string>
#include <string_view>

namespace ksrn {

// ASCII lower-case copy; other bytes unchanged.
std::string ascii_lower(std::string_view text);
inline std::string to_lower_ascii(std::string_view text) { return ascii_lower(text); }  // the same, by its other name

// Copy without ASCII white space at both ends.
std::string_view trim_ascii(std::string_view text);

}  // namespace ksrn
