#pragma once
// UTF-8 checks for text that arrives as bytes (files, datagrams, paths).
#include <string>
#include <string_view>

namespace ksrn {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// How many bytes at the end begin a sequence that the bytes after them would have to finish (0 to 3): what
// a reader checking a stream block by block keeps for the next block.
size_t utf8_unfinished_tail(std::string_view bytes);

// The bytes as UTF-8 text, each maximal invalid subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The first `chars` characters (code points) of valid UTF-8 text; the whole text when it is shorter.
std::string utf8_first_chars(std::string_view text, size_t chars);

}  // namespace ksrn

namespace ksrn {

// The code point of the valid UTF-8 sequence at i; i moves past it. `text` must be valid UTF-8.
char32_t utf8_decode_at(std::string_view text, size_t& i);

// White space as Unicode defines it (ASCII blanks, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000).
bool is_unicode_space(char32_t c);

}  // namespace ksrn
