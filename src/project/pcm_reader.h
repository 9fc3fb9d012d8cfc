#pragma once
// Uncompressed PCM read in place from a song file's bytes: RIFF and RF64 WAVE, AIFF and AIFC.
//
// WAVE (little-endian): "RIFF"|"RF64", size, "WAVE", then chunks (4-byte id, 32-bit size, data, a pad byte
//   after odd sizes). "fmt ": tag(0) channels(2) rate(4, u32) block_align(12) bits(14); tag 0xFFFE
//   (extensible) takes its real tag from the first u16 of the subformat GUID at data offset 24. "data"
//   holds the samples; in RF64 a size of 0xFFFFFFFF means "see ds64" (u64 data size at ds64 offset 8).
//   Accepted: tag 1 with 8/16/24/32 bits (8-bit unsigned), tag 3 with 32/64-bit floats.
// AIFF/AIFC (big-endian): "FORM", size, "AIFF"|"AIFC", chunks as above. "COMM": channels(0) frames(2)
//   bits(6) rate(8, 80-bit extended) and, in AIFC, compression(18). "SSND": offset(0) block size(4), the
//   samples start 8 + offset bytes into its data. Accepted compressions: NONE (8-32 bits), twos (8/16),
//   sowt (16-32, little-endian), fl32/FL32, fl64/FL64.
// Anything malformed or unsupported yields no PcmInfo; sizes that run past the end are cut there, so a
// truncated song reads as far as it goes. Nothing is read outside the given bytes.
#include <cstdint>
#include <optional>
#include <span>

namespace ksrn {

struct SampleEncoding {
  enum class Kind : uint8_t { Int, Float };
  Kind kind = Kind::Int;
  uint16_t bits = 16;       // Int: 8, 16, 24, 32; Float: 32 or 64 (the width)
  bool is_signed = true;    // read only for 8-bit integers
  bool big_endian = false;

  // Bytes of one sample of one channel.
  uint32_t sample_bytes() const { return (bits + 7u) / 8u; }
};

struct PcmInfo {
  std::span<const uint8_t> data;  // the samples, inside the file's bytes
  uint64_t block_align = 0;       // bytes per frame
  uint32_t sample_rate = 0;
  uint16_t channels = 0;          // never 0 when recognised
  SampleEncoding encoding;
};

std::optional<PcmInfo> parse_wav_header(std::span<const uint8_t> file);
std::optional<PcmInfo> parse_aiff_header(std::span<const uint8_t> file);
// Tries WAVE first, then AIFF/AIFC, as every caller does.
std::optional<PcmInfo> parse_pcm_header(std::span<const uint8_t> file);

// One sample (exactly encoding.sample_bytes() bytes) as a float in -1..1; non-finite floats give 0.
float decode_sample(std::span<const uint8_t> sample, const SampleEncoding& encoding);

}  // namespace ksrn
