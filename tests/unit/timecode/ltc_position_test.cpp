/*
 * Checks how a decoded label and its age become a position in clock frames. The label rate turns
 * the label into a frame count, the measured rate carries the position on with age, and the sum is
 * scaled from label rate to clock rate. The first test covers the choice of the two rates, the
 * second the counts and positions built on them.
 */
#include "timecode/ltc_position.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ksrn {
namespace {

LtcFrame tc(uint32_t h, uint32_t m, uint32_t s, uint32_t f, float fps, bool drop = false) {
  LtcFrame fr;
  fr.hours = h, fr.minutes = m, fr.seconds = s, fr.frames = f, fr.measured_fps = fps, fr.drop_frame = drop;
  return fr;
}

TEST(LtcPosition, LabelRateAndRateUsed) {
  struct Case {
    float measured;
    uint32_t clock, frame;
    uint32_t label;
    // The 24.4f and 29.97f rows stay float literals, since the widened float differs from the
    // double.
    double rate_used;
  };
  // Without a usable measurement the clock rate decides, unless the frame number does not fit it:
  // frame 27 at clock 25 gives 30, frame 40 gives 41.
  const Case cases[] = {
      {25.0f, 30, 0, 25, 25.0},   {0, 25, 12, 25, 25.0},      {0, 25, 27, 30, 30.0},
      {24.5f, 30, 3, 25, 24.5},   {24.4f, 30, 3, 24, 24.4f},  {50, 25, 10, 25, 25.0},
      {23.0f, 30, 20, 30, 23.0},  {29.97f, 25, 3, 30, 29.97f}, {NAN, 0, 0, 1, 1.0},
      {-3, 24, 24, 25, 25.0},     {0, 25, 40, 41, 41.0},
  };
  for (const auto& c : cases) {
    const auto p = ltc_frame_position(0, tc(0, 0, 0, c.frame, c.measured), c.clock);
    EXPECT_EQ(p.nominal_fps, c.label) << c.measured << " " << c.frame;
    EXPECT_DOUBLE_EQ(p.rate_used, c.rate_used) << c.measured << " " << c.frame;
  }
}

TEST(LtcPosition, CountsAndPredictions) {
  // 10:00:00:00 at 25 measured, clock 30: one frame past ten hours, in clock frames.
  auto p = ltc_frame_position(0, tc(10, 0, 0, 0, 25.0f), 30);
  EXPECT_EQ(p.frame_count, 10u * 3600 * 25);
  // 900001 label frames times 30/25 is 1080001.2.
  EXPECT_DOUBLE_EQ(p.predicted_position, (p.frame_count + 1) * 30.0 / 25);
  // Drop frame: 00:01:00;02 follows 00:00:59;29 in the count.
  EXPECT_EQ(ltc_frame_position(0, tc(0, 1, 0, 2, 29.97f, true), 30).frame_count, 1800u);
  EXPECT_EQ(ltc_frame_position(0, tc(0, 0, 59, 29, 29.97f, true), 30).frame_count, 1799u);
  // The next label is 00:01:00;02, numbered here with the skipped labels included: 1800 + 2, where
  // frame_count gives 1800.
  EXPECT_EQ(ltc_next_label_count(tc(0, 0, 59, 29, 29.97f, true), 30), 1802u);
  EXPECT_EQ(ltc_next_label_count(tc(0, 9, 59, 29, 29.97f, true), 30), 10u * 60 * 30);  // tenth minute keeps 0
  // The day wraps.
  EXPECT_EQ(ltc_next_label_count(tc(23, 59, 59, 24, 25.0f), 25), 0u);
  // Age extrapolates at the measured rate; negative age counts as 0.
  p = ltc_frame_position(0.5, tc(0, 0, 1, 0, 25.5f), 25);
  EXPECT_DOUBLE_EQ(p.predicted_position, 0.5 * 25.5f + 26);
  EXPECT_DOUBLE_EQ(ltc_frame_position(-1, tc(0, 0, 1, 0, 25.0f), 25).predicted_position, 26);
  // Clock rate 0 counts as 1.
  EXPECT_DOUBLE_EQ(ltc_frame_position(0, tc(0, 0, 1, 0, 25.0f), 0).predicted_position, 26.0 / 25);
}

}  // namespace
}  // namespace ksrn
