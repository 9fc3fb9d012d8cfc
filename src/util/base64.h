#pragma once
// Base64 with the standard alphabet (A-Z a-z 0-9 + /).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ksrn {

// Characters needed for n bytes, padding included.
constexpr size_t base64_encoded_size(size_t n) { return (n + 2) / 3 * 4; }

// Encodes with "=" padding into out (room for base64_encoded_size(in.size()) characters); answers the count.
// Encoding a buffer piece by piece in multiples of 3 bytes gives the same text as encoding it whole.
size_t base64_encode_to(std::span<const uint8_t> in, char* out);
std::string base64_encode(std::span<const uint8_t> in);

// The lenient reading below, a piece at a time: bits of a group cut between two pieces carry over.
class Base64Decoder {
 public:
  // Decodes from the start of `text` up to its first character that is neither in the alphabet nor a blank
  // (space, tab, CR, LF); answers how many characters it took. `out` needs room for text.size() * 3 / 4 + 1
  // bytes and is moved past what was written.
  size_t decode_some(std::string_view text, uint8_t*& out);

 private:
  uint32_t acc_ = 0;
  int bits_ = 0;
};

}  // namespace ksrn
