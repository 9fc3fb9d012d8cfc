#pragma once
// SMPTE linear timecode (LTC) decoder: one audio channel in, frames out. The work is done a block of samples
// at a time (`ltc_decode_block`), which keeps the per-sample state in registers; `ltc_decode_sample` is the
// same decoder fed a block of one.
//
// The signal is biphase-mark coded: every bit cell starts with a transition, and a 1 has a second
// transition in the middle of the cell. So a whole-cell interval between edges is a 0, two half-cell
// intervals are a 1. An 80-bit frame, sent least significant bit first, holds (SMPTE 12M):
//   bits 0-3 frame units, 8-9 frame tens, 10 drop-frame flag, 16-19 seconds units, 24-26 seconds tens,
//   32-35 minutes units, 40-42 minutes tens, 48-51 hours units, 56-57 hours tens,
//   64-79 the sync word 0011 1111 1111 1101 in sending order (0xBFFC read with bit 64 lowest).
// User bits and the other flags are ignored. Only the forward sync word is recognised (no reverse play).
//
// The decoder learns the bit period from the signal (960 to 4032 bits per second, 12 to 50.4 frames per
// second), follows slow speed changes, keeps the period across a short loss of signal and recovers by
// itself after noise. It reports a frame on the very sample that completes its sync word.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ksrn {

struct LtcFrame {
  uint64_t sample_index = 0;  // sample_counter before the sample that completed the frame was counted
  uint32_t hours = 0;
  uint32_t minutes = 0;
  uint32_t seconds = 0;
  uint32_t frames = 0;
  float measured_fps = 0;  // sample rate / (80 bit periods), 0 while no period is known
  bool drop_frame = false;
};

struct LtcDecoder {
  explicit LtcDecoder(float rate);

  uint64_t lo = 0;  // 80-bit shift register: bits 0-63
  uint64_t hi = 0;  // bits 64-79 (16 bits used)
  std::vector<float> intervals;  // edge intervals collected while no bit period is known
  bool half_pending = false;     // a first half-cell interval waits for its partner
  float first_half = 0;
  double last_crossing = 0;    // fractional sample index of the latest zero crossing
  double last_transition = 0;  // fractional sample index of the last accepted edge
  uint64_t sample_counter = 0;
  float sample_rate = 1000;
  float envelope_decay = 1;  // per-sample factor of the envelope's 50 ms decay, fixed by the rate
  float dc = 0;
  float envelope = 0;  // peak envelope of the DC-free signal
  float prev_sample = 0;
  float bit_period = 0;    // learned bit-cell length in samples, 0 while none
  float saved_period = 0;  // period kept across a loss of signal
  float level_at_last_bit = 0;
  uint32_t bits_since_sync = 0;
  bool have_transition = false;
  int polarity = 0;  // Schmitt trigger state: +1, -1, 0 before the first edge
};

// Feeds one sample (nominal full scale +-1); a frame when this sample completed one.
std::optional<LtcFrame> ltc_decode_sample(LtcDecoder& d, float x);

// Asks a block decode to also stop on the first sample after which the signal counts as stopped: no edge
// accepted since the last reset, or more than `periods` bit periods since the last accepted edge (the learned
// period, `fallback_period` samples while none is known).
struct LtcQuietWatch {
  double periods = 0;
  double fallback_period = 0;
};

// Where a block decode stopped: after the sample that completed a frame, after the sample on which the quiet
// watch fired, or at the end of the block.
struct LtcBlockEnd {
  size_t consumed = 0;  // samples taken from the block
  std::optional<LtcFrame> frame;
  bool quiet = false;
};

// Feeds samples in order, exactly as that many `ltc_decode_sample` calls would, until one completes a frame,
// the watch (when given) fires on a sample that completed no frame, or the block ends. Callers loop over what
// is left after `consumed`.
LtcBlockEnd ltc_decode_block(LtcDecoder& d, std::span<const float> samples, const LtcQuietWatch* watch = nullptr);

// Feeds every sample, calling `on_frame(const LtcFrame&)` for each frame in order.
template <typename OnFrame>
void ltc_decode_all(LtcDecoder& d, std::span<const float> samples, OnFrame&& on_frame) {
  while (!samples.empty()) {
    const LtcBlockEnd end = ltc_decode_block(d, samples);
    samples = samples.subspan(end.consumed);
    if (end.frame) on_frame(*end.frame);
  }
}

// Shifts one decided bit in; a frame when it completed a valid one. `index`: the current sample's index.
std::optional<LtcFrame> ltc_push_bit(LtcDecoder& d, bool bit, uint64_t index);

}  // namespace ksrn
