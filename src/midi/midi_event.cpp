/*
 * Corrects a timecode snapshot to the moment a message really happened and builds the JSON the
 * front end receives. Both corrections change the caller's copy and leave a stopped timecode
 * alone.
 */
#include "midi/midi_event.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ksrn {

namespace {

// Half away from zero, saturated to the 64-bit range so no position can overflow.
int64_t round_frame(double p) {
  // Just below 2^63 (about 9.223e18), because llround has no defined result for values outside the
  // 64-bit range.
  constexpr double lim = 9.2e18;
  if (p >= lim) return std::numeric_limits<int64_t>::max();
  if (p <= -lim) return std::numeric_limits<int64_t>::min();
  return std::llround(p);
}

// The timecode's frames per second, at least 1.
double frame_rate(const TimecodeSnapshot& tc) { return static_cast<double>(std::max<uint64_t>(tc.fps, 1)); }

}  // namespace

void apply_press_position(TimecodeSnapshot& tc, const PressPosition& press) {
  const double p = press.pos;
  if (!tc.running || !std::isfinite(p)) return;
  // At 25 fps with the timecode at 1000, presses from 950 to 1050 are accepted. The negated form
  // also rejects a snapshot position that is not a number.
  if (!(std::fabs(p - tc.pos) <= 2 * frame_rate(tc))) return;
  tc.pos = std::max(p, 0.0);
  // A frame sent with the press wins over the rounded position; neither value may go below zero.
  tc.frame = std::max<int64_t>(press.frame ? *press.frame : round_frame(p), 0);
}

void move_to_arrival(TimecodeSnapshot& tc, double late_s) {
  if (!tc.running || !(late_s > 0) || !std::isfinite(late_s)) return;
  // At 30 fps a message 0.1 s late moves from 100.5 back to 97.5, which floors to frame 97.
  tc.pos = std::max(tc.pos - late_s * frame_rate(tc), 0.0);
  tc.frame = static_cast<int64_t>(std::floor(tc.pos));
}

Json touchosc_midi_payload(const MidiMessage& m, std::string_view port) {
  Json j = Json::object();
  j["kind"] = m.kind;
  j["ch"] = m.ch;
  j["num"] = m.num;
  j["val"] = m.val;
  j["port"] = std::string(port);
  return j;
}

Json midi_in_payload(const MidiMessage& m, std::string_view port, const TimecodeSnapshot& tc, double t_ms,
                     const std::optional<std::string>& link, const std::optional<Json>& pad) {
  Json j = Json::object();
  j["kind"] = m.kind;
  j["ch"] = m.ch;
  j["num"] = m.num;
  j["val"] = m.val;
  j["fine"] = m.fine ? Json(*m.fine) : Json(nullptr);
  j["port"] = std::string(port);
  j["frame"] = tc.frame;
  j["pos"] = json_f64(tc.pos);
  j["t_ms"] = json_f64(t_ms);
  j["folder"] = tc.folder ? Json(*tc.folder) : Json(nullptr);
  j["running"] = tc.running;
  j["src"] = tc.src;
  if (link) j["link"] = *link;
  if (pad) j["pad"] = *pad;
  return j;
}

}  // namespace ksrn
