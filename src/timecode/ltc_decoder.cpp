#include "timecode/ltc_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace ksrn {

namespace {

// The 32-bit float just above 960: the slowest admissible bit rate, so the longest period is rate / this.
constexpr float kMinBitRate = 960.00006f;
constexpr float kMaxBitRate = 4032.0f;
// Below this envelope there is no signal.
constexpr float kSilence = 0.002f;
// After a loss of signal, decoding resumes only on a sample at least this strong relative to before.
constexpr float kRestartLevel = 0.3f;
// Schmitt trigger threshold relative to the envelope: well above noise, well below the signal's plateau.
constexpr float kHysteresis = 0.18f;
// Interval classes relative to the bit period: whole cell, half cell.
constexpr float kWholeLo = 0.72f, kWholeHi = 1.45f;
constexpr float kHalfLo = 0.28f, kHalfHi = 0.72f;
// Slow tracking of speed changes: each decided bit pulls the period 5 % toward what it measured.
constexpr float kPeriodTrack = 0.05f;
// Learning: this many intervals, the period is the 85th percentile (whole cells are the long ones).
constexpr size_t kLearnCount = 24;
constexpr size_t kLearnDrop = 8;
constexpr uint16_t kSyncWord = 0xBFFC;

bool is_whole(float u) { return u >= kWholeLo && u < kWholeHi; }
bool is_half(float u) { return u >= kHalfLo && u < kHalfHi; }

uint32_t field(uint64_t lo, int first, int width) {
  return static_cast<uint32_t>((lo >> first) & ((1u << width) - 1));
}

// An interval between edges while the bit period is known: a whole cell is a 0, two half cells a 1; each
// decided bit pulls the period toward what it measured. An interval that fits no cell means the period is
// wrong: it is learned anew.
std::optional<LtcFrame> decide(LtcDecoder& d, float t, uint64_t n) {
  const float m = d.bit_period;
  const float u = t / m;
  if (is_whole(u)) {
    d.half_pending = false;
    d.bit_period = m + (t - m) * kPeriodTrack;
    return ltc_push_bit(d, false, n);
  }
  if (is_half(u)) {
    if (d.half_pending) {
      d.half_pending = false;
      d.bit_period = m + (t + d.first_half - m) * kPeriodTrack;
      return ltc_push_bit(d, true, n);
    }
    d.half_pending = true;
    d.first_half = t;
    return std::nullopt;
  }
  d.bit_period = 0;
  d.saved_period = 0;
  d.intervals.clear();
  d.half_pending = false;
  return std::nullopt;
}

// Collects an interval while no period is known; once the intervals give one, they are decided as bits after
// all, so that the frame they began (the first of a signal) is not lost to the learning.
std::optional<LtcFrame> learn(LtcDecoder& d, float t, uint64_t n) {
  const float longest = d.sample_rate / kMinBitRate;
  if (t > longest * 1.2f) {
    d.intervals.clear();
    return std::nullopt;
  }
  d.intervals.push_back(t);
  if (d.intervals.size() < kLearnCount) return std::nullopt;
  // Intervals come one at a time and a failed attempt drops some, so the list holds exactly kLearnCount here:
  // the percentile is picked in a fixed array, without allocating.
  std::array<float, kLearnCount> ranked;
  std::copy_n(d.intervals.begin(), kLearnCount, ranked.begin());
  const auto nth = ranked.begin() + kLearnCount * 85 / 100;
  std::nth_element(ranked.begin(), nth, ranked.end());
  const float p = *nth;
  bool ok = p >= d.sample_rate / kMaxBitRate && p <= longest;
  for (float i : d.intervals) {
    const float r = i / p;
    if (!((r >= 0.3f && r <= 0.7f) || (r >= 0.75f && r <= 1.35f))) ok = false;
  }
  if (!ok) {
    d.intervals.erase(d.intervals.begin(), d.intervals.begin() + kLearnDrop);
    return std::nullopt;
  }
  d.bit_period = p;
  d.half_pending = false;
  std::array<float, kLearnCount> learned;
  std::copy_n(d.intervals.begin(), kLearnCount, learned.begin());
  d.intervals.clear();
  std::optional<LtcFrame> frame;
  for (const float i : learned) {
    if (auto f = decide(d, i, n)) frame = f;
    if (d.bit_period == 0) break;  // one fits no cell after all: learning starts again
  }
  return frame;
}

// An edge of the Schmitt trigger on sample n (the trigger has already moved on from `previous`): times the
// interval since the last edge and turns it into bits. Rare next to plain samples, so kept out of their loop.
std::optional<LtcFrame> on_edge(LtcDecoder& d, int previous, uint64_t n) {
  const double nd = static_cast<double>(n);
  const double t0 = d.last_crossing >= nd - 3.0 ? d.last_crossing : nd - 1.0;
  if (previous == 0) {
    d.last_transition = t0;
    d.have_transition = true;
    return std::nullopt;
  }
  const float period = d.bit_period > 0 ? d.bit_period : d.sample_rate / kMinBitRate;
  if (nd - d.last_crossing > 1.5 * static_cast<double>(period)) {
    // The edge came long after its zero crossing: timing is lost, start counting from here.
    d.last_transition = t0;
    d.have_transition = true;
    d.bits_since_sync = 0;
    d.half_pending = false;
    return std::nullopt;
  }
  const float t = d.have_transition ? static_cast<float>(d.last_crossing - d.last_transition) : 0.0f;
  d.last_transition = d.last_crossing;
  d.have_transition = true;
  if (t <= 0) return std::nullopt;

  if (d.bit_period == 0 && d.saved_period > 0) {
    const float u = t / d.saved_period;
    if (is_whole(u) || is_half(u)) {
      d.bit_period = d.saved_period;
      d.half_pending = false;
    }
    d.saved_period = 0;
  }
  return d.bit_period > 0 ? decide(d, t, n) : learn(d, t, n);
}

// Loss of signal: forget the edges and the period, but keep the period for a signal that comes back.
void lose_signal(LtcDecoder& d) {
  d.have_transition = false;
  if (d.bit_period > 0) d.saved_period = d.bit_period;
  d.bit_period = 0;
  d.intervals.clear();
  d.half_pending = false;
  d.bits_since_sync = 0;
}

// The quiet watch's test after the sample that brought the count to `counter`.
bool quiet(const LtcDecoder& d, uint64_t counter, const LtcQuietWatch& w) {
  const double p = d.bit_period > 0 ? d.bit_period : w.fallback_period;
  if (!d.have_transition) return std::isfinite(w.periods * p);
  return std::max(static_cast<double>(counter) - d.last_transition, 0.0) > w.periods * p;
}

// The first count at which `quiet` can hold while no edge or loss comes: until then no sample needs the
// test. One sample early, so rounding can never make it late.
uint64_t quiet_from(const LtcDecoder& d, const LtcQuietWatch& w) {
  if (!d.have_transition) return 0;
  const double p = d.bit_period > 0 ? d.bit_period : w.fallback_period;
  const double at = d.last_transition + w.periods * p;
  if (!(at >= 2)) return 0;  // NaN included: test every sample
  if (at >= 1.8e19) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(at) - 1;
}

// The decoder's loop. The state every sample touches lives in locals and goes back to `d` before anything
// else reads it (an edge, a return); the rest is read and written in `d` on the rare paths.
template <bool Watch>
LtcBlockEnd decode_block(LtcDecoder& d, std::span<const float> samples, const LtcQuietWatch& watch) {
  float dc = d.dc, envelope = d.envelope, prev = d.prev_sample;
  const float decay = d.envelope_decay;
  uint64_t counter = d.sample_counter;
  double last_crossing = d.last_crossing;
  int polarity = d.polarity;
  uint64_t check_from = Watch ? quiet_from(d, watch) : 0;
  const auto flush = [&] {
    d.dc = dc, d.envelope = envelope, d.prev_sample = prev;
    d.sample_counter = counter;
    d.last_crossing = last_crossing;
    d.polarity = polarity;
  };

  const size_t count = samples.size();
  for (size_t i = 0; i < count; ++i) {
    float x = samples[i];
    if (!std::isfinite(x)) x = 0;
    dc += (x - dc) * 0.0015f;
    x -= dc;
    const float ax = std::fabs(x);
    if (ax > envelope)
      envelope = ax;
    else
      envelope *= decay;

    const uint64_t n = counter++;
    if (((x > 0) & (prev <= 0)) | ((x < 0) & (prev >= 0))) {
      const float diff = prev - x;
      const float f = diff == 0 ? 0.0f : std::clamp(prev / diff, 0.0f, 1.0f);
      last_crossing = static_cast<double>(n) - 1.0 + f;
    }
    prev = x;

    if (envelope < kSilence) {
      if (polarity != 0) {
        polarity = 0;
        lose_signal(d);
        if (Watch) check_from = quiet_from(d, watch);
      }
    } else {
      // Schmitt trigger with threshold h: an edge is a move past h on the side the trigger is not on yet (from
      // +1, below -h; from -1, above h; from 0, beyond either). Asked as one question, so the branch is taken
      // once per edge instead of following the sign of every sample.
      const float h = kHysteresis * envelope;
      const bool edge = polarity != 0 ? x * static_cast<float>(polarity) < -h : ax > h;
      // After a loss of signal, decoding resumes only on a sample at least 30 % as strong as before.
      if (edge && (polarity != 0 || !(d.saved_period > 0) || !(ax < kRestartLevel * d.level_at_last_bit))) {
        const int previous = polarity;
        polarity = polarity != 0 ? -polarity : (x > h ? 1 : -1);
        flush();
        if (auto frame = on_edge(d, previous, n)) return {i + 1, frame, false};
        if (Watch) check_from = quiet_from(d, watch);
      }
    }
    if (Watch && counter >= check_from && quiet(d, counter, watch)) {
      flush();
      return {i + 1, std::nullopt, true};
    }
  }
  flush();
  return {count, std::nullopt, false};
}

}  // namespace

LtcDecoder::LtcDecoder(float rate)
    : sample_rate(std::max(rate, 1000.0f)), envelope_decay(1.0f + 1.0f / (sample_rate * -0.05f)) {
  intervals.reserve(32);
}

std::optional<LtcFrame> ltc_push_bit(LtcDecoder& d, bool bit, uint64_t index) {
  d.level_at_last_bit = d.envelope;
  d.lo = ((d.hi & 1) << 63) | (d.lo >> 1);
  d.hi = (d.hi >> 1) | (static_cast<uint64_t>(bit) << 15);
  if (d.bits_since_sync < std::numeric_limits<uint32_t>::max()) ++d.bits_since_sync;
  if (static_cast<uint16_t>(d.hi) != kSyncWord) return std::nullopt;

  const bool full_frame = d.bits_since_sync >= 80;
  d.bits_since_sync = 0;
  if (!full_frame) return std::nullopt;
  const uint32_t fu = field(d.lo, 0, 4), ft = field(d.lo, 8, 2);
  const uint32_t su = field(d.lo, 16, 4), st = field(d.lo, 24, 3);
  const uint32_t mu = field(d.lo, 32, 4), mt = field(d.lo, 40, 3);
  const uint32_t hu = field(d.lo, 48, 4), ht = field(d.lo, 56, 2);
  if (fu > 9 || su > 9 || mu > 9 || hu > 9) return std::nullopt;
  LtcFrame f;
  f.sample_index = index;
  f.hours = ht * 10 + hu;
  f.minutes = mt * 10 + mu;
  f.seconds = st * 10 + su;
  f.frames = ft * 10 + fu;
  if (f.hours > 23 || f.minutes > 59 || f.seconds > 59 || f.frames > 29) return std::nullopt;
  f.measured_fps = d.bit_period > 0 ? d.sample_rate / (d.bit_period * 80.0f) : 0.0f;
  f.drop_frame = field(d.lo, 10, 1) != 0;
  return f;
}

std::optional<LtcFrame> ltc_decode_sample(LtcDecoder& d, float x) {
  return ltc_decode_block(d, std::span<const float>(&x, 1)).frame;
}

LtcBlockEnd ltc_decode_block(LtcDecoder& d, std::span<const float> samples, const LtcQuietWatch* watch) {
  return watch ? decode_block<true>(d, samples, *watch) : decode_block<false>(d, samples, LtcQuietWatch{});
}

}  // namespace ksrn
