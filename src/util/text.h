#pragma once
// Small text rules several subsystems share.
#include <string>
#include <string_view>
#include <vector>

namespace ksrn {

// ASCII lower-case copy; other bytes unchanged.
std::string ascii_lower(std::string_view text);

// Whether `text` ends with `suffix`, ASCII letters compared without regard to case (a file's extension).
bool ends_with_ascii_ci(std::string_view text, std::string_view suffix);

// The lines of a text, split at line feeds, a carriage return before one dropped; no entry after a final one.
std::vector<std::string_view> split_lines(std::string_view text);

// Copy without ASCII white space at both ends.
std::string_view trim_ascii(std::string_view text);

// The text without Unicode white space (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000) at either end, as UTF-8.
std::string_view trim_space(std::string_view text);

}  // namespace ksrn
