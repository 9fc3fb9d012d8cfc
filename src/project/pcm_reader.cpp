/*
 * Finds the samples inside a WAVE or AIFF file and turns single samples into floats. Each parser
 * walks the chunk list from offset 12, collects the format fields and the sample range, and
 * returns a PcmInfo only for an encoding that decode_sample can handle. Nothing is copied:
 * PcmInfo::data is a view into the given bytes, so these must outlive it. The chunk walk uses
 * 64-bit offsets, so adding a 32-bit chunk size can't wrap around.
 */
#include "project/pcm_reader.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace ksrn {
namespace {

using Bytes = std::span<const uint8_t>;

// The readers below don't check bounds; callers first make sure that enough bytes follow `at`. The
// bytes 44 AC (hex) read as 0xAC44, which is 44100.
uint16_t le16(Bytes b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t le32(Bytes b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; }
uint64_t le64(Bytes b, size_t at) { return uint64_t(le32(b, at)) | uint64_t(le32(b, at + 4)) << 32; }
uint16_t be16(Bytes b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }
// Each byte is widened before the shift, because a byte promoted to int and shifted by 24 could
// reach the sign bit.
uint32_t be32(Bytes b, size_t at) { return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]); }
uint64_t be64(Bytes b, size_t at) { return uint64_t(be32(b, at)) << 32 | be32(b, at + 4); }

bool tag_is(Bytes b, size_t at, const char* tag) { return std::memcmp(b.data() + at, tag, 4) == 0; }

// The bytes [start, start + size) cut at the end of the file; empty when start lies beyond it.
Bytes clamp_span(Bytes file, uint64_t start, uint64_t size) {
  if (start >= file.size()) return {};
  // Compares sizes instead of computing start + size, which could overflow with a 64-bit size from
  // ds64.
  return file.subspan(start, std::min<uint64_t>(size, file.size() - start));
}

// Offset of the chunk after the one at `at` whose data are `size` bytes (odd sizes carry a pad byte).
uint64_t next_chunk(uint64_t at, uint64_t size) { return at + 8 + size + (size & 1); }

// 80-bit IEEE extended (AIFF sample rate) as a double.
double extended_to_double(Bytes b, size_t at) {
  const bool negative = b[at] & 0x80;
  const int exponent = be16(b, at) & 0x7FFF;
  const uint64_t mantissa = be64(b, at + 2);
  if (exponent == 0 && mantissa == 0) return 0.0;
  // The mantissa is a 64-bit integer with 63 fraction bits and the exponent is biased by 16383,
  // hence 16383 + 63 = 16446. For 44100 Hz the exponent is 16398 and the mantissa 44100 * 2^48;
  // 16398 - 16446 = -48 brings it back to 44100.
  const double v = std::ldexp(static_cast<double>(mantissa), exponent - 16446);
  return negative ? -v : v;
}

}  // namespace

std::optional<PcmInfo> parse_wav_header(Bytes file) {
  if (file.size() < 20 || !(tag_is(file, 0, "RIFF") || tag_is(file, 0, "RF64")) || !tag_is(file, 8, "WAVE"))
    return std::nullopt;
  const bool rf64 = tag_is(file, 0, "RF64");
  std::optional<uint64_t> ds64_size;
  bool have_fmt = false;
  uint16_t tag = 0, channels = 0, block_align = 0, bits = 0;
  uint32_t rate = 0;
  std::optional<Bytes> data;
  uint64_t at = 12;
  while (at + 8 <= file.size()) {
    const uint64_t size = le32(file, at + 4);
    // In RF64 the data chunk's 32-bit size is a marker that sends the reader to ds64, not a length.
    const bool rf64_data = rf64 && size == 0xFFFFFFFF && tag_is(file, at, "data");
    if (size > file.size() && !rf64_data) break;
    const uint64_t body = at + 8;
    const uint64_t held = file.size() - body;  // body <= file.size() here
    if (tag_is(file, at, "ds64")) {
      // `held` counts the bytes up to the end of the file, so 16 of them cover the u64 at offset
      // 8.
      if (held >= 16) ds64_size = le64(file, body + 8);
    } else if (tag_is(file, at, "fmt ")) {
      if (held < 16) return std::nullopt;
      tag = le16(file, body);
      channels = le16(file, body + 2);
      rate = le32(file, body + 4);
      block_align = le16(file, body + 12);
      bits = le16(file, body + 14);
      // An extensible header too short to hold the subformat is read as integer PCM.
      if (tag == 0xFFFE) tag = held >= 26 ? le16(file, body + 24) : 1;
      have_fmt = true;
    } else if (tag_is(file, at, "data")) {
      // ds64 has to come before the data chunk to count; without it, an RF64 marker means
      // everything up to the end of the file.
      data = clamp_span(file, body, rf64_data ? ds64_size.value_or(held) : size);
      // If the data came before "fmt ", the walk goes on to look for the format.
      if (have_fmt) break;
    }
    at = next_chunk(at, size);
  }
  if (!have_fmt || !data || rate == 0 || channels == 0) return std::nullopt;
  SampleEncoding enc;
  if (tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
    // The third field is the sign: 8-bit WAVE samples are unsigned, the wider ones signed.
    enc = {SampleEncoding::Kind::Int, bits, bits != 8, false};
  } else if (tag == 3 && (bits == 32 || bits == 64)) {
    enc = {SampleEncoding::Kind::Float, bits, true, false};
  } else {
    return std::nullopt;
  }
  // A block_align of 0 is replaced by the packed frame size: 16 bits and 2 channels give 4 bytes.
  const uint64_t align = block_align != 0 ? block_align : uint64_t(bits) * channels / 8;
  return PcmInfo{*data, align, rate, channels, enc};
}

std::optional<PcmInfo> parse_aiff_header(Bytes file) {
  if (file.size() < 20 || !tag_is(file, 0, "FORM") || !(tag_is(file, 8, "AIFF") || tag_is(file, 8, "AIFC")))
    return std::nullopt;
  const bool aifc = tag_is(file, 8, "AIFC");
  bool have_comm = false;
  uint16_t channels = 0, bits = 0;
  double rate = 0;
  char compression[5] = "NONE";
  std::optional<Bytes> data;
  uint64_t at = 12;
  while (at + 8 <= file.size()) {
    const uint64_t size = be32(file, at + 4);
    const uint64_t body = at + 8;
    const uint64_t held = file.size() - body;
    if (tag_is(file, at, "COMM")) {
      if (held < 18) return std::nullopt;
      channels = be16(file, body);
      bits = be16(file, body + 6);
      rate = extended_to_double(file, body + 8);
      // The compression id takes bytes 18 to 21 of the chunk. Plain AIFF has none and counts as
      // NONE.
      if (aifc && held >= 22) {
        std::memcpy(compression, file.data() + body + 18, 4);
      } else {
        std::memcpy(compression, "NONE", 4);
      }
      have_comm = true;
    } else if (tag_is(file, at, "SSND")) {
      if (held < 4) return std::nullopt;
      const uint64_t end = std::min<uint64_t>(body + size, file.size());
      // The offset is added in 64 bits, so a large one lands past `end` and gives an empty range
      // instead of wrapping. The file then still counts as recognised, with no samples.
      const uint64_t start = body + 8 + be32(file, body);
      data = start >= end ? Bytes{} : file.subspan(start, end - start);
    }
    // There is no early exit as in WAVE, so COMM and SSND may come in either order, and a repeated
    // chunk replaces the earlier one.
    at = next_chunk(at, size);
  }
  if (!have_comm || !data || channels == 0 || !(rate > 0)) return std::nullopt;
  const std::string_view c(compression, 4);
  SampleEncoding enc;
  const bool int8_32 = bits == 8 || bits == 16 || bits == 24 || bits == 32;
  if (c == "NONE" && int8_32) {
    enc = {SampleEncoding::Kind::Int, bits, true, true};
  } else if (c == "twos" && (bits == 8 || bits == 16)) {
    enc = {SampleEncoding::Kind::Int, bits, true, true};
  } else if (c == "sowt" && (bits == 16 || bits == 24 || bits == 32)) {
    enc = {SampleEncoding::Kind::Int, bits, true, false};
  } else if (c == "fl32" || c == "FL32") {
    // The float width follows from the compression id; the bits field of COMM is ignored.
    enc = {SampleEncoding::Kind::Float, 32, true, true};
  } else if (c == "fl64" || c == "FL64") {
    enc = {SampleEncoding::Kind::Float, 64, true, true};
  } else {
    return std::nullopt;
  }
  const double rounded = std::round(rate);
  // Converting a double beyond the range of uint32_t is undefined, so huge and infinite rates
  // become the largest value. A rate such as 22254.5454 rounds to 22255.
  const uint32_t sample_rate =
      rounded >= double(std::numeric_limits<uint32_t>::max()) ? std::numeric_limits<uint32_t>::max() : uint32_t(rounded);
  // AIFF stores no frame size, so it is computed for packed samples: 24 bits and 2 channels give 3
  // * 2 = 6 bytes.
  return PcmInfo{*data, uint64_t(enc.sample_bytes()) * channels, sample_rate, channels, enc};
}

std::optional<PcmInfo> parse_pcm_header(Bytes file) {
  // The two formats start with different tags, so a file accepted here could not have passed as
  // AIFF.
  if (auto info = parse_wav_header(file)) return info;
  return parse_aiff_header(file);
}

float decode_sample(Bytes b, const SampleEncoding& enc) {
  const bool be = enc.big_endian;
  if (enc.kind == SampleEncoding::Kind::Float) {
    if (enc.bits == 64) {
      const double v = std::bit_cast<double>(be ? be64(b, 0) : le64(b, 0));
      return std::isfinite(v) ? static_cast<float>(v) : 0.0f;
    }
    const float v = std::bit_cast<float>(be ? be32(b, 0) : le32(b, 0));
    return std::isfinite(v) ? v : 0.0f;
  }
  switch (enc.bits) {
    case 8:
      // Unsigned samples are centred on 128: 0 gives -1, 128 gives 0 and 255 gives 127/128.
      return enc.is_signed ? static_cast<int8_t>(b[0]) / 128.0f : (int(b[0]) - 128) / 128.0f;
    case 16:
      return static_cast<int16_t>(be ? be16(b, 0) : le16(b, 0)) / 32768.0f;
    case 24: {
      const uint32_t u = be ? (uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2])
                            : (uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]);
      // Moves the 24-bit sign to the top bit and shifts back, which copies it into the upper byte:
      // 0xFFFFFF becomes 0xFFFFFF00, then -1.
      const int32_t v = static_cast<int32_t>(u << 8) >> 8;
      return static_cast<float>(v / 8388608.0);
    }
    case 32:
      // Divides as a double, which holds all 32 bits exactly, so the value is rounded once, on the
      // cast to float.
      return static_cast<float>(static_cast<int32_t>(be ? be32(b, 0) : le32(b, 0)) / 2147483648.0);
    default:
      // The header parsers produce no other integer width; an encoding built by hand with one
      // decodes as silence.
      return 0.0f;
  }
}

}  // namespace ksrn
