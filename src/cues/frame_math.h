#pragma once
// Frame arithmetic that saturates at the ends of the signed 64-bit range: schedules come from outside and
// may carry any frame, duration or offset, and a wrapped sum would fire a cue at the wrong end of the show.
#include <cmath>
#include <cstdint>
#include <limits>

namespace ksrn {

inline int64_t sat_add(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}

inline int64_t sat_sub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}

// Float to integer toward zero, saturating at the ends; NaN gives 0.
inline int64_t f64_to_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

inline int64_t floor_i64(double v) { return f64_to_i64(std::floor(v)); }
inline int64_t ceil_i64(double v) { return f64_to_i64(std::ceil(v)); }

// End (exclusive) of a clip's or hold's span: frame + max(dur, 1).
inline int64_t span_end(int64_t frame, int64_t dur) { return sat_add(frame, dur < 1 ? 1 : dur); }

// A folder's offset as the engine counts it: negative offsets as 0.
inline int64_t folder_base(int64_t offset) { return offset < 0 ? 0 : offset; }

}  // namespace ksrn
