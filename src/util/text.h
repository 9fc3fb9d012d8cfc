#pragma once
// Small text rules several subsystems share.
#include <string>
#include <string_view>

namespace ksrn {

// Bytes as text with every invalid UTF-8 sequence replaced by U+FFFD (one per maximal invalid prefix).
std::string utf8_lossy(std::string_view bytes);

// "<system message> (os error <n>)": how an operating-system failure is reported, e.g.
// "Address already in use (os error 98)".
std::string os_error_text(int err);

// ASCII lower-case copy; other bytes unchanged.
std::string ascii_lower(std::string_view text);

// Copy without ASCII white space at both ends.
std::string_view trim_ascii(std::string_view text);

}  // namespace ksrn
