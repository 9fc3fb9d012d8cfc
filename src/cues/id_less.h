#pragma once
// The byte order of std::less<std::string>, with the first eight bytes compared as one number: the follow
// states are looked up by id a few dozen times in a column's step, and the library compare made each node
// of a lookup a call into memcmp. Ids mostly differ within their first bytes.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ksrn {

struct IdLess {
  using is_transparent = void;

  // The first eight bytes, zero-padded, as a number whose order is theirs: the first byte is the highest.
  static uint64_t head(std::string_view s) {
    uint64_t v = 0;
    if (s.size() >= 8) {
      std::memcpy(&v, s.data(), 8);
      return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
    }
    for (size_t k = 0; k < s.size(); ++k) v |= uint64_t{static_cast<unsigned char>(s[k])} << (56 - 8 * k);
    return v;
  }
  // Equal heads leave the order to the whole strings (a shorter one padded with zeros reads the same as a
  // longer one with zero bytes there).
  bool operator()(std::string_view a, std::string_view b) const {
    const uint64_t x = head(a), y = head(b);
    return x != y ? x < y : a < b;
  }
};

}  // namespace ksrn
