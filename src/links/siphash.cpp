/*
 * Computes a keyed 64-bit hash of a byte string. The two key halves seed four state words, each
 * full 8-byte word is mixed in with one round, a last word carries the tail and length, and three
 * more rounds finish the result.
 */
#include "links/siphash.h"

#include <bit>

namespace ksrn {

namespace {

struct SipState {
  uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void compress(uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// Assembling the word byte by byte keeps the hash the same on any byte order and alignment; n must
// be at most 8, and 0 gives 0.
uint64_t load_le(std::string_view bytes, size_t at, size_t n) {
  uint64_t m = 0;
  for (size_t i = 0; i < n; ++i) m |= uint64_t(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return m;
}

}  // namespace

uint64_t siphash13(uint64_t k0, uint64_t k1, std::string_view bytes) {
  SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
             k1 ^ 0x7465646279746573ull};
  // Rounds down to full words: 13 bytes give 8 here and leave a tail of 5.
  const size_t whole = bytes.size() / 8 * 8;
  for (size_t i = 0; i < whole; i += 8) s.compress(load_le(bytes, i, 8));
  // The last word carries the remaining bytes and the length's low byte on top.
  s.compress(load_le(bytes, whole, bytes.size() - whole) | (uint64_t(bytes.size()) << 56));
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace ksrn
