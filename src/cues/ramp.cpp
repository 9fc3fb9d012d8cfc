/*
 * Turns a position on a ramp into a parameter value by straight-line interpolation between
 * keyframes, then passes it through the backup gate for each target. Positions outside the
 * keyframes hold the first or last value. Repeats are held back by comparing the converted value
 * with the one kept per ramp id in the engine state.
 */
#include "cues/ramp.h"

#include <cmath>

#include "cues/backup_gate.h"

namespace ksrn {

namespace {
// A speed of 1 sits at a quarter of Resolume's speed slider and 10 at its end: n = 0.25 * v^log10(4).
constexpr double kSpeedExponent = 0.6020599913279624;
// Below this a float value counts as unchanged (for normalised values: 0.05 % of the range).
constexpr double kSendThreshold = 0.0005;

double normalise(const SchedRamp& r, double v) {
  // Equal min and max would divide by zero, hence the divisor 1. With min 0 and max 200, a value
  // of 50 becomes 0.25.
  double n;
  if (r.curve == "speed")
    n = v > 0 ? 0.25 * std::pow(v, kSpeedExponent) : 0;
  else
    n = (v - r.min) / (r.max == r.min ? 1 : r.max - r.min);
  n = std::clamp(n, 0.0, 1.0);
  return std::round(n * 1000000) / 1000000;  // std::round: halves away from zero
}
}  // namespace

std::optional<double> ramp_value(const SchedRamp& r, double pos) {
  if (r.kf.empty()) return std::nullopt;
  const Kf& first = r.kf.front();
  const Kf& last = r.kf.back();
  double v;
  if (pos <= first.t) {
    v = first.v;
  } else if (pos >= last.t) {
    v = last.v;
  } else {
    const Kf* lo = &first;
    const Kf* hi = &last;
    // The first matching segment wins: with two keyframes at 0.5, position 0.5 gives the value of
    // the earlier one.
    for (size_t i = 0; i + 1 < r.kf.size(); ++i) {
      if (r.kf[i].t <= pos && pos <= r.kf[i + 1].t) {
        lo = &r.kf[i];
        hi = &r.kf[i + 1];
        break;
      }
    }
    double span = hi->t - lo->t;
    if (span == 0) span = 1;
    v = lo->v + (hi->v - lo->v) * ((pos - lo->t) / span);
  }
  if (!std::isfinite(v)) return std::nullopt;
  // Halves go up, unlike std::round: -2.5 becomes -2.
  if (r.is_int) return std::floor(v + 0.5);
  if (r.norm) return normalise(r, v);
  return v;
}

void send_ramp_if_changed(CueEngineState& state, const SchedRamp& r, double pos) {
  const auto v = ramp_value(r, pos);
  if (!v) return;
  auto it = state.ramp_last_sent.find(r.id);
  if (it != state.ramp_last_sent.end()) {
    // Compared with the value last sent, not last computed, so a slow drift adds up until it
    // passes the threshold.
    if (r.is_int ? it->second == *v : std::fabs(it->second - *v) < kSendThreshold) return;
    it->second = *v;
  } else {
    state.ramp_last_sent.emplace(r.id, *v);
  }
  // Clamped first, because converting a double outside the int32_t range is undefined.
  const OscArg arg = r.is_int ? OscArg::Int(static_cast<int32_t>(std::clamp(*v, -2147483648.0, 2147483647.0)))
                                 : OscArg::Float(static_cast<float>(*v));
  for (const auto& t : r.targets) gate_cue_send(SchedMsg{t.host, t.port, r.address, {arg}});
}

}  // namespace ksrn
