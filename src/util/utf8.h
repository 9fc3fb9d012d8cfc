#pragma once
// UTF-8 checks for text that arrives as bytes (files, datagrams, paths).
#include <string>
#include <string_view>

namespace ksrn {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each maximal invalid subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace ksrn
