/*
 * Builds audio files in memory from the inside out: a body function makes the fields, le_chunk or
 * be_chunk adds the tag and size, and riff or form joins finished chunks under a file header. WAVE
 * parts are little-endian and AIFF parts big-endian, so the two families must not be mixed.
 */
#pragma once
// Hand-built WAVE and AIFF files for reader tests: each chunk spelled out so odd layouts are easy to make.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace ksrn::test {

using Bytes = std::vector<uint8_t>;

inline void put_le(Bytes& b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void put_be(Bytes& b, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}
// Reads four characters whatever the text's length, so shorter tags must be filled up with blanks,
// as in "fmt ".
inline void put_tag(Bytes& b, const char* t) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(t[i]));
}

// A size of 0 or more replaces the true length in the header only, which lets a test make a chunk
// that lies about itself. The padding still follows the real body: 3 bytes give a 12-byte chunk
// whose size field says 3.
inline Bytes le_chunk(const char* id, const Bytes& body, int64_t size = -1) {
  Bytes c;
  put_tag(c, id);
  put_le(c, size < 0 ? body.size() : uint64_t(size), 4);
  c.insert(c.end(), body.begin(), body.end());
  if (body.size() % 2) c.push_back(0);
  return c;
}
inline Bytes be_chunk(const char* id, const Bytes& body) {
  Bytes c;
  put_tag(c, id);
  put_be(c, body.size(), 4);
  c.insert(c.end(), body.begin(), body.end());
  if (body.size() % 2) c.push_back(0);
  return c;
}

inline Bytes fmt_body(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, int block_align = -1) {
  Bytes f;
  put_le(f, tag, 2);
  put_le(f, channels, 2);
  put_le(f, rate, 4);
  // Bits round up to whole bytes: 2 channels of 12 bits give 2 * 2 = 4 bytes a frame. A
  // block_align of 0 or more is written as given, and the byte rate follows it.
  const uint16_t align = block_align < 0 ? uint16_t(channels * ((bits + 7) / 8)) : uint16_t(block_align);
  put_le(f, uint64_t(rate) * align, 4);
  put_le(f, align, 2);
  put_le(f, bits, 2);
  return f;
}

inline Bytes riff(const std::vector<Bytes>& chunks, const char* magic = "RIFF") {
  Bytes b;
  put_tag(b, magic);
  // The size field counts the 4-byte kind tag after it but not the 8 bytes before: one 24-byte
  // chunk gives 28.
  size_t total = 4;
  for (const auto& c : chunks) total += c.size();
  put_le(b, total, 4);
  put_tag(b, "WAVE");
  for (const auto& c : chunks) b.insert(b.end(), c.begin(), c.end());
  return b;
}

inline Bytes form(const char* kind, const std::vector<Bytes>& chunks) {
  Bytes b;
  put_tag(b, "FORM");
  size_t total = 4;
  for (const auto& c : chunks) total += c.size();
  put_be(b, total, 4);
  put_tag(b, kind);
  for (const auto& c : chunks) b.insert(b.end(), c.begin(), c.end());
  return b;
}

// COMM body; rate as 80-bit extended.
inline Bytes comm_body(uint16_t channels, uint16_t bits, double rate, const char* compression = nullptr) {
  Bytes c;
  put_be(c, channels, 2);
  // The frame count is written as 0 whatever the sound chunk holds.
  put_be(c, 0, 4);
  put_be(c, bits, 2);
  int exp = 0;
  const double m = std::frexp(std::fabs(rate), &exp);  // |rate| = m * 2^exp, 0.5 <= m < 1
  // The extended format wants a leading 1 bit, so the exponent is one less than frexp's. For
  // 44100, exp is 16, the field is 16 - 1 + 16383 = 16398, and the mantissa is 44100 shifted left
  // by 48 bits.
  put_be(c, rate == 0 ? 0 : uint64_t(exp - 1 + 16383) | (rate < 0 ? 0x8000 : 0), 2);
  put_be(c, rate == 0 ? 0 : uint64_t(std::ldexp(m, 64)), 8);
  if (compression) {
    put_tag(c, compression);
    c.push_back(0);  // empty pascal name
    c.push_back(0);
  }
  return c;
}

inline Bytes ssnd_body(const Bytes& samples, uint32_t offset = 0) {
  Bytes s;
  put_be(s, offset, 4);
  put_be(s, 0, 4);
  // The offset field counts these filler bytes; a reader that ignores it takes 0xEE for sound.
  s.insert(s.end(), offset, 0xEE);
  s.insert(s.end(), samples.begin(), samples.end());
  return s;
}

// A 16-bit little-endian sine of the given peak (0..1), `channels` copies per frame.
inline Bytes sine16(uint32_t frames, double amplitude, uint32_t rate, uint16_t channels, double hz = 441.0) {
  Bytes d;
  for (uint32_t i = 0; i < frames; ++i) {
    // An amplitude above 1 would leave the 16-bit range. At 44100 Hz the default tone repeats
    // every 100 frames.
    const auto v = int16_t(std::lround(std::sin(2 * M_PI * hz * i / rate) * amplitude * 32767.0));
    for (uint16_t c = 0; c < channels; ++c) put_le(d, uint16_t(v), 2);
  }
  return d;
}

}  // namespace ksrn::test
