#include "timecode/ltc_decoder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ltc_fixtures.h"

namespace ksrn {
namespace {

using test::decode_all;
using test::frame_label;
using test::load_listing;
using test::load_ltc_wav;

struct GoldenCase {
  const char* wav;
  const char* listing;
  double fps;            // measured rate expected
  double sample_scale;   // listing sample positions -> this file's positions
  size_t may_miss;       // frames the signal's damage may cost
};

// Real signal from an independent encoder, degraded by sox, against the encoder's own listing: every frame,
// the first one (heard while the bit period is learned) included, is reported exactly once, in order, on the
// sample that ends it.
TEST(LtcDecoderGolden, DecodesEveryListedFrameOnItsLastSample) {
  const GoldenCase cases[] = {
      {"clean25.wav", "clean25.txt", 25, 1, 0},
      {"df2997.wav", "df2997.txt", 29.97, 1, 0},
      {"film24.wav", "film24.txt", 24, 1, 0},
      {"ndf30.wav", "ndf30.txt", 30, 1, 0},
      {"resampled44k.wav", "clean25.txt", 25, 44100.0 / 48000, 0},
      {"noisy.wav", "clean25.txt", 25, 1, 0},
      {"quiet.wav", "clean25.txt", 25, 1, 0},
      {"inverted.wav", "clean25.txt", 25, 1, 0},
      {"fast.wav", "clean25.txt", 25 * 1.04, 1 / 1.04, 0},
      {"slow.wav", "clean25.txt", 25 * 0.95, 1 / 0.95, 0},
      {"dropout.wav", "clean25.txt", 25, 1, 2},
      {"gap.wav", "gap.txt", 25, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wav);
    const auto audio = load_ltc_wav(c.wav);
    const auto listing = load_listing(c.listing);
    ASSERT_GT(listing.size(), 20u);
    const auto frames = decode_all(audio);
    const double bit = audio.sample_rate / (c.fps * 80);
    size_t li = 0, missed = 0;
    for (const auto& f : frames) {
      while (li < listing.size() && listing[li].label != frame_label(f)) ++li, ++missed;
      ASSERT_LT(li, listing.size()) << "unexpected frame " << frame_label(f);
      EXPECT_NEAR(static_cast<double>(f.sample_index), listing[li].end_sample * c.sample_scale, bit / 2)
          << frame_label(f);
      EXPECT_NEAR(f.measured_fps, c.fps, c.fps * 0.01) << frame_label(f);
      ++li;
    }
    missed += listing.size() - li;
    EXPECT_LE(missed, c.may_miss);
  }
}

TEST(LtcDecoderGolden, DropFrameFlagFollowsTheSignal) {
  for (const auto& f : decode_all(load_ltc_wav("df2997.wav"))) EXPECT_TRUE(f.drop_frame);
  for (const auto& f : decode_all(load_ltc_wav("clean25.wav"))) EXPECT_FALSE(f.drop_frame);
}

TEST(LtcDecoderGolden, SignalPlayedBackwardsGivesNothing) {
  EXPECT_TRUE(decode_all(load_ltc_wav("reversed.wav")).empty());
}

TEST(LtcDecoderGolden, ARelockAfterSilenceNeedsNoRelearning) {
  // 0.5 s of digital silence drops the signal; the saved period makes the very first frame after it count.
  const auto frames = decode_all(load_ltc_wav("gap.wav"));
  bool seen = false;
  for (const auto& f : frames) seen |= frame_label(f) == "01:00:05:00";
  EXPECT_TRUE(seen);
}

// A biphase-mark encoder of our own, only to make frames libltc refuses to make (invalid digits) and rates
// outside the decoder's range.
class Biphase {
 public:
  Biphase(double rate, double bits_per_second) : spb_(rate / bits_per_second) {}
  void frame(uint32_t h, uint32_t m, uint32_t s, uint32_t f) {
    uint64_t lo = 0;
    auto put = [&lo](uint32_t v, int at, int width) { lo |= static_cast<uint64_t>(v & ((1u << width) - 1)) << at; };
    put(f % 10, 0, 4), put(f / 10, 8, 2), put(s % 10, 16, 4), put(s / 10, 24, 3);
    put(m % 10, 32, 4), put(m / 10, 40, 3), put(h % 10, 48, 4), put(h / 10, 56, 2);
    for (int b = 0; b < 64; ++b) bit((lo >> b) & 1);
    for (int b = 0; b < 16; ++b) bit((0xBFFC >> b) & 1);
  }
  // Frames with raw field values (units digit beyond 9).
  void raw_frame_units(uint32_t units) {
    for (int b = 0; b < 64; ++b) bit(b < 4 ? ((units >> b) & 1) : 0);
    for (int b = 0; b < 16; ++b) bit((0xBFFC >> b) & 1);
  }
  std::vector<float> samples;

 private:
  void half(double len) {
    pos_ += len;
    while (static_cast<double>(samples.size()) < pos_) samples.push_back(level_ * 0.5f);
    level_ = -level_;
  }
  void bit(bool one) {
    if (one) {
      half(spb_ / 2);
      half(spb_ / 2);
    } else {
      half(spb_);
    }
  }
  double spb_, pos_ = 0;
  float level_ = 1;
};

std::vector<LtcFrame> decode(const std::vector<float>& samples, float rate) {
  LtcDecoder d(rate);
  std::vector<LtcFrame> out;
  for (float x : samples)
    if (auto f = ltc_decode_sample(d, x)) out.push_back(*f);
  return out;
}

TEST(LtcDecoder, InvalidDigitsAreNotReportedButTheNextValidFrameIs) {
  Biphase b(48000, 2000);
  for (uint32_t f = 0; f < 5; ++f) b.frame(1, 0, 0, f);
  b.frame(24, 0, 0, 5);     // hours 24
  b.raw_frame_units(10);    // frame units 10
  b.frame(1, 0, 0, 7);
  b.frame(1, 0, 0, 8);
  std::vector<std::string> labels;
  for (const auto& f : decode(b.samples, 48000)) labels.push_back(frame_label(f));
  // The last frame has no edge after it.
  EXPECT_EQ(labels, (std::vector<std::string>{"01:00:00:00", "01:00:00:01", "01:00:00:02", "01:00:00:03", "01:00:00:04",
                                              "01:00:00:07"}));
}

TEST(LtcDecoder, RatesOutsideTheAdmissibleRangeAreNeverLearned) {
  for (double bps : {5000.0, 900.0}) {
    Biphase b(48000, bps);
    for (uint32_t f = 0; f < 20; ++f) b.frame(0, 0, 1, f);
    EXPECT_TRUE(decode(b.samples, 48000).empty()) << bps;
  }
  Biphase edge(48000, 4000);  // just inside: 50 frames per second
  for (uint32_t f = 0; f < 10; ++f) edge.frame(0, 0, 1, f);
  EXPECT_FALSE(decode(edge.samples, 48000).empty());
}

TEST(LtcDecoder, SilenceAndGarbageKeepItQuiet) {
  LtcDecoder d(48000);
  for (int i = 0; i < 48000; ++i) EXPECT_FALSE(ltc_decode_sample(d, 0.0f));
  EXPECT_EQ(d.polarity, 0);
  EXPECT_EQ(d.bit_period, 0.0f);
  // Non-finite samples count as 0; clipping square noise never makes a frame.
  uint32_t seed = 1;
  for (int i = 0; i < 96000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float x = (i % 7 == 0) ? NAN : ((seed >> 16) & 1 ? 1.0f : -1.0f);
    EXPECT_FALSE(ltc_decode_sample(d, x));
  }
  LtcDecoder low(100);
  EXPECT_EQ(low.sample_rate, 1000.0f);
}

}  // namespace
}  // namespace ksrn
