/*
 * Settles the label rate of one decoded frame first, from the measured speed and then from the
 * frame number, because the count, the drop-frame correction and the scaling to the clock rate
 * depend on it. The position is then extrapolated from the start of the following frame. No state
 * is kept between calls.
 */
#include "timecode/ltc_position.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace ksrn {

namespace {

// A measured rate within 3.5 % of a nominal one is that rate.
constexpr double kRateTolerance = 0.035;

// The bands around 24 and 25 overlap, so the smaller relative error decides: 24.6 is 2.5 % from 24
// but 1.6 % from 25 and gives 25. An unknown rate (0) or one outside the bands, such as 48, gives
// the clock rate.
uint32_t detected_fps(float measured, uint32_t clock_fps) {
  const double r = measured;
  if (!(std::isfinite(r) && r > 0)) return clock_fps;
  const double e24 = std::fabs(r - 24) / 24, e25 = std::fabs(r - 25) / 25, e30 = std::fabs(r - 30) / 30;
  std::optional<uint32_t> film;
  double e_best = 0;
  if (e24 < kRateTolerance && e25 < kRateTolerance) {
    film = e25 < e24 ? 25 : 24;
    e_best = std::min(e24, e25);
  } else if (e24 < kRateTolerance) {
    film = 24, e_best = e24;
  } else if (e25 < kRateTolerance) {
    film = 25, e_best = e25;
  }
  if (e30 < kRateTolerance) return film && e30 >= e_best ? *film : 30;
  return film.value_or(clock_fps);
}

// The label rate: a frame number the detected rate cannot hold reveals a faster label.
uint32_t label_fps(uint32_t frames, uint32_t detected) {
  if (frames < detected) return detected;
  if (frames < 24) return 24;
  if (frames == 24) return 25;
  if (frames <= 29) return 30;
  return frames + 1;
}

uint64_t label_count(uint64_t h, uint64_t m, uint64_t s, uint64_t f, uint64_t fps) {
  return (h * 3600 + m * 60 + s) * fps + f;
}

}  // namespace

uint64_t ltc_next_label_count(const LtcFrame& frame, uint32_t label_fps_value) {
  const uint32_t lc = std::max<uint32_t>(label_fps_value, 1);
  uint32_t f = frame.frames + 1, s = frame.seconds, m = frame.minutes, h = frame.hours;
  if (f >= lc) {
    f = 0;
    if (++s >= 60) {
      s = 0;
      if (++m >= 60) {
        m = 0;
        h = (h + 1) % 24;
      }
    }
  }
  // Tested after the carry, so 00:00:59:29 becomes 00:01:00:02, count 1802.
  if (label_fps_value == 30 && frame.drop_frame && f < 2 && s == 0 && m % 10 != 0) f = 2;
  return label_count(h, m, s, f, lc);
}

LtcPosition ltc_frame_position(double age, const LtcFrame& frame, uint32_t clock_fps) {
  const uint32_t k = std::max<uint32_t>(clock_fps, 1);
  const float r = frame.measured_fps;
  const uint32_t l = label_fps(frame.frames, detected_fps(r, k));
  const uint32_t lc = std::max<uint32_t>(l, 1);

  LtcPosition p;
  p.nominal_fps = lc;
  uint64_t count = label_count(frame.hours, frame.minutes, frame.seconds, frame.frames, lc);
  if (l == 30 && frame.drop_frame) {
    // Two labels are skipped per minute except every tenth: 01:00:00:00 loses 2 * (60 - 6) = 108
    // from 108000.
    const uint64_t minutes = uint64_t{frame.hours} * 60 + frame.minutes;
    const uint64_t dropped = 2 * (minutes - minutes / 10);
    count = count > dropped ? count - dropped : 0;
  }
  p.frame_count = count;
  const float lf = static_cast<float>(l);
  p.rate_used = (r > 0.6f * lf && r < 1.4f * lf) ? static_cast<double>(r) : static_cast<double>(l);
  const double next = static_cast<double>(ltc_next_label_count(frame, l));
  // The frame is complete at its end, so age 0 already stands at the next label. With next 100,
  // age 0.1 s, rate and label 25 and clock 30, the result is (2.5 + 100) * 30 / 25 = 123.
  p.predicted_position = (std::max(age, 0.0) * p.rate_used + next) * k / static_cast<double>(l);
  return p;
}

}  // namespace ksrn
