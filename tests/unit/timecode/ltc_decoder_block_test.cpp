// The block entry of the LTC decoder against feeding it one sample at a time: where the blocks are cut must
// change nothing, neither the frames nor the state left behind, nor where the quiet watch fires.
#include <gtest/gtest.h>

#include <cmath>
#include <span>

#include "ltc_fixtures.h"
#include "timecode/ltc_decoder.h"

namespace ksrn {
namespace {

using test::load_ltc_wav;

struct Decoded {
  std::vector<LtcFrame> frames;
  std::vector<uint64_t> quiet_at;  // sample_counter after each sample on which the watch fired
  LtcDecoder end;
};

void expect_same_frame(const LtcFrame& a, const LtcFrame& b) {
  EXPECT_EQ(a.sample_index, b.sample_index);
  EXPECT_EQ(a.hours, b.hours);
  EXPECT_EQ(a.minutes, b.minutes);
  EXPECT_EQ(a.seconds, b.seconds);
  EXPECT_EQ(a.frames, b.frames);
  EXPECT_EQ(a.measured_fps, b.measured_fps);
  EXPECT_EQ(a.drop_frame, b.drop_frame);
}

void expect_same_state(const LtcDecoder& a, const LtcDecoder& b) {
  EXPECT_EQ(a.lo, b.lo);
  EXPECT_EQ(a.hi, b.hi);
  EXPECT_EQ(a.intervals, b.intervals);
  EXPECT_EQ(a.half_pending, b.half_pending);
  EXPECT_EQ(a.first_half, b.first_half);
  EXPECT_EQ(a.last_crossing, b.last_crossing);
  EXPECT_EQ(a.last_transition, b.last_transition);
  EXPECT_EQ(a.sample_counter, b.sample_counter);
  EXPECT_EQ(a.dc, b.dc);
  EXPECT_EQ(a.envelope, b.envelope);
  EXPECT_EQ(a.prev_sample, b.prev_sample);
  EXPECT_EQ(a.bit_period, b.bit_period);
  EXPECT_EQ(a.saved_period, b.saved_period);
  EXPECT_EQ(a.level_at_last_bit, b.level_at_last_bit);
  EXPECT_EQ(a.bits_since_sync, b.bits_since_sync);
  EXPECT_EQ(a.have_transition, b.have_transition);
  EXPECT_EQ(a.polarity, b.polarity);
}

// The watch's rule, read from the state after a sample that completed no frame.
bool quiet_by_rule(const LtcDecoder& d, const LtcQuietWatch& w) {
  const double p = d.bit_period > 0 ? d.bit_period : w.fallback_period;
  if (!d.have_transition) return std::isfinite(w.periods * p);
  return std::max(static_cast<double>(d.sample_counter) - d.last_transition, 0.0) > w.periods * p;
}

Decoded one_at_a_time(std::span<const float> x, float rate, const LtcQuietWatch& w) {
  Decoded r{{}, {}, LtcDecoder(rate)};
  for (float s : x) {
    if (auto f = ltc_decode_sample(r.end, s)) {
      r.frames.push_back(*f);
    } else if (quiet_by_rule(r.end, w)) {
      r.quiet_at.push_back(r.end.sample_counter);
    }
  }
  return r;
}

Decoded in_blocks(std::span<const float> x, float rate, size_t block, const LtcQuietWatch* w) {
  Decoded r{{}, {}, LtcDecoder(rate)};
  for (size_t at = 0; at < x.size(); at += block) {
    for (auto rest = x.subspan(at, std::min(block, x.size() - at)); !rest.empty();) {
      const LtcBlockEnd end = ltc_decode_block(r.end, rest, w);
      EXPECT_GE(end.consumed, 1u);
      EXPECT_LE(end.consumed, rest.size());
      EXPECT_FALSE(end.frame && end.quiet);
      rest = rest.subspan(end.consumed);
      if (end.frame) r.frames.push_back(*end.frame);
      if (end.quiet) r.quiet_at.push_back(r.end.sample_counter);
      EXPECT_TRUE(end.frame || end.quiet || rest.empty());  // only a frame or the watch ends a block early
    }
  }
  return r;
}

// Real signal with its damage (noise, a dropout, a silence gap, speed changes), a reversed one that never
// locks, and a made-up stretch of non-finite samples and loud clipping; each ends in digital silence.
std::vector<std::pair<std::string, WavAudio>> signals() {
  std::vector<std::pair<std::string, WavAudio>> out;
  for (const char* name : {"clean25.wav", "noisy.wav", "dropout.wav", "gap.wav", "fast.wav", "slow.wav",
                           "reversed.wav", "film24.wav", "quiet.wav"})
    out.emplace_back(name, load_ltc_wav(name));
  WavAudio rough = load_ltc_wav("clean25.wav");
  const size_t n = rough.samples.size();
  for (size_t i = n / 3; i < n / 3 + 400; ++i) rough.samples[i] = (i % 5 == 0) ? NAN : (i % 3 == 0 ? INFINITY : 1.0f);
  for (size_t i = n / 2; i < n / 2 + 3000; ++i) rough.samples[i] *= 40.0f;
  out.emplace_back("rough", std::move(rough));
  for (auto& [name, audio] : out) audio.samples.resize(audio.samples.size() + 4800, 0.0f);  // each one stops
  return out;
}

TEST(LtcDecoderBlock, BlocksOfAnySizeDecodeExactlyAsSamplesOneByOne) {
  const LtcQuietWatch watch{3, 24};
  for (const auto& [name, audio] : signals()) {
    SCOPED_TRACE(name);
    ASSERT_EQ(audio.channels, 1u);
    const float rate = static_cast<float>(audio.sample_rate);
    const Decoded ref = one_at_a_time(audio.samples, rate, watch);
    EXPECT_TRUE(name == "reversed.wav" || ref.frames.size() > 20);
    EXPECT_FALSE(ref.quiet_at.empty());
    for (const size_t block : {size_t{1}, size_t{7}, size_t{256}, size_t{1000}, audio.samples.size()}) {
      SCOPED_TRACE(block);
      for (const bool watching : {false, true}) {
        const Decoded got = in_blocks(audio.samples, rate, block, watching ? &watch : nullptr);
        ASSERT_EQ(got.frames.size(), ref.frames.size());
        for (size_t i = 0; i < got.frames.size(); ++i) expect_same_frame(got.frames[i], ref.frames[i]);
        expect_same_state(got.end, ref.end);
        if (watching) {
          EXPECT_EQ(got.quiet_at, ref.quiet_at);
        } else {
          EXPECT_TRUE(got.quiet_at.empty());
        }
      }
    }
  }
}

TEST(LtcDecoderBlock, TheWatchUsesTheFallbackPeriodUntilOneIsLearned) {
  // The first edges of a signal: no period yet, so the fallback decides how long a pause may last.
  const WavAudio audio = load_ltc_wav("clean25.wav");
  std::vector<float> x(audio.samples.begin(), audio.samples.begin() + 200);
  x.resize(x.size() + 2000, 0.0f);  // a pause below the silence level only after the envelope decays
  for (const double fallback : {5.0, 50.0, static_cast<double>(INFINITY)}) {
    SCOPED_TRACE(fallback);
    const LtcQuietWatch watch{3, fallback};
    const Decoded ref = one_at_a_time(x, 48000, watch);
    EXPECT_EQ(in_blocks(x, 48000, x.size(), &watch).quiet_at, ref.quiet_at);
  }
}

}  // namespace
}  // namespace ksrn
