#include "util/base64.h"

#include <array>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KSRN_BASE64_AVX2 1
#endif

namespace ksrn {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int8_t kSkip = -2;
constexpr int8_t kBad = -1;

constexpr std::array<int8_t, 256> make_decode_table() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = kBad;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  t[' '] = t['\t'] = t['\r'] = t['\n'] = kSkip;
  return t;
}
constexpr auto kDecode = make_decode_table();

#ifdef KSRN_BASE64_AVX2
// Whole blocks of 32 alphabet characters into 24 bytes each, classifying and translating a block by its
// characters' nibbles; stops before the first block holding anything else (a blank, padding, a bad
// character), which the byte-wise reading then takes. Answers the characters taken.
__attribute__((target("avx2"))) size_t decode_blocks_avx2(const uint8_t* in, size_t n, uint8_t*& out) {
  // Per low nibble and per high nibble a set of classes; a character is in the alphabet when the two share none.
  const __m256i lut_lo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                                          0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                          0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lut_hi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                                          0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                                          0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // What to add to a character to get its value, by high nibble ('/' moved to a row of its own).
  const __m256i lut_roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                            -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i slash = _mm256_set1_epi8('/');
  // 6-bit values to 12-bit pairs to 24-bit groups, then the groups' bytes in order.
  const __m256i pair = _mm256_set1_epi32(0x01400140);
  const __m256i group = _mm256_set1_epi32(0x00011000);
  const __m256i bytes = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                                         9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble);
    const __m256i lo = _mm256_shuffle_epi8(lut_lo, _mm256_and_si256(text, nibble));
    const __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
    if (!_mm256_testz_si256(lo, hi)) break;
    const __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(_mm256_cmpeq_epi8(text, slash), hi_nibbles));
    text = _mm256_add_epi8(text, roll);
    __m256i packed = _mm256_madd_epi16(_mm256_maddubs_epi16(text, pair), group);
    packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(packed, bytes), lanes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(packed, 1));
    out += 24;
  }
  return i;
}

size_t decode_blocks(const uint8_t* in, size_t n, uint8_t*& out) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? decode_blocks_avx2(in, n, out) : 0;
}
#else
size_t decode_blocks(const uint8_t*, size_t, uint8_t*&) { return 0; }
#endif

}  // namespace

size_t base64_encode_to(std::span<const uint8_t> in, char* out) {
  char* o = out;
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  const size_t rest = in.size() - i;
  if (rest > 0) {
    const uint32_t v = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *o++ = '=';
  }
  return static_cast<size_t>(o - out);
}

std::string base64_encode(std::span<const uint8_t> in) {
  std::string out(base64_encoded_size(in.size()), '\0');
  out.resize(base64_encode_to(in, out.data()));
  return out;
}

size_t Base64Decoder::decode_some(std::string_view text, uint8_t*& out) {
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // Whole groups of four alphabet characters, the common case, without the bit accumulator.
    if (bits_ == 0) {
      i += decode_blocks(in + i, n - i, out);
      while (i + 4 <= n) {
        const int8_t a = kDecode[in[i]], b = kDecode[in[i + 1]], c = kDecode[in[i + 2]], d = kDecode[in[i + 3]];
        if ((a | b | c | d) < 0) break;
        const uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
        out[0] = uint8_t(v >> 16);
        out[1] = uint8_t(v >> 8);
        out[2] = uint8_t(v);
        out += 3;
        i += 4;
      }
      if (i == n) break;
    }
    const int8_t v = kDecode[in[i]];
    if (v == kSkip) {
      ++i;
      continue;
    }
    if (v == kBad) break;
    acc_ = (acc_ << 6) | static_cast<uint32_t>(v);
    bits_ += 6;
    if (bits_ >= 8) {
      bits_ -= 8;
      *out++ = static_cast<uint8_t>(acc_ >> bits_);
      acc_ &= (1u << bits_) - 1;
    }
    ++i;
  }
  return i;
}

}  // namespace ksrn
