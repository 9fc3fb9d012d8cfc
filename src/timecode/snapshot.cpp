/*
 * Answers where the show is now, from the internal clock's atomics or from one optional LTC state
 * behind a mutex. publish_ltc_state and freeze_ltc_state change that state; timecode_snapshot and
 * ltc_position_at work on a copy, so they extrapolate without holding the lock. An occupied
 * LTC_READER selects LTC even before a state is published.
 */
#include "timecode/snapshot.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "timecode/clock.h"
#include "timecode/reader_slot.h"

namespace ksrn {

namespace {

// A published LTC position stays live this long after its publication; afterwards the snapshot shows it
// stopped, frozen at the last published value.
constexpr double kLtcLiveSeconds = 0.4;
// The clock's sub-frame part never runs ahead of the frame the clock thread has published.
constexpr double kMaxSubFrame = 0.999;

struct LtcStateSlot {
  std::mutex mu;
  std::optional<LtcState> value;
};

LtcStateSlot& ltc_state_slot() {
  static LtcStateSlot slot;
  return slot;
}

TimecodeSnapshot clock_snapshot(MonoTime now) {
  // The three relaxed loads are independent, so together they may mix values from before and after
  // a tick.
  const uint64_t f = CLOCK_FRAMES.load(std::memory_order_relaxed);
  const uint64_t fps = CLOCK_FPS.load(std::memory_order_relaxed);
  const bool running = CLOCK_RUNNING.load(std::memory_order_relaxed);
  const double frame = static_cast<double>(f);
  double pos = frame;
  if (running) {
    if (auto anchor = CLOCK_ANCHOR.get()) {
      const double p = static_cast<double>(anchor->base) + anchor_elapsed_frames(*anchor, now);
      // The clamp keeps pos within the published frame: with frame 100, an anchor result of 101.3
      // gives 100.999 and 99.8 gives 100.
      pos = std::clamp(p, frame, frame + kMaxSubFrame);
    }
  }
  TimecodeSnapshot s;
  s.src = "clock";
  // Caps the unsigned counter, which would otherwise turn negative in the signed field.
  s.frame = static_cast<int64_t>(std::min<uint64_t>(f, INT64_MAX));
  s.pos = pos;
  s.fps = fps;
  s.running = running;
  return s;
}

// Plain decimal with the shortest digits that read back; a whole value has no fractional part.
std::string write_pos(double pos) {
  // JSON has no spelling for NaN or infinity.
  if (!std::isfinite(pos)) return "0";
  std::string s = format_plain_number(pos);
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

}  // namespace

void publish_ltc_state(std::optional<LtcState> state) {
  auto& slot = ltc_state_slot();
  std::lock_guard lock(slot.mu);
  slot.value = std::move(state);
}

std::optional<LtcState> read_ltc_state() {
  auto& slot = ltc_state_slot();
  std::lock_guard lock(slot.mu);
  return slot.value;
}

void freeze_ltc_state(double pos, MonoTime at) {
  auto& slot = ltc_state_slot();
  std::lock_guard lock(slot.mu);
  // A freeze that arrives after the state was cleared must not bring one back. Otherwise offset,
  // folder, fps and drop keep their published values.
  if (!slot.value) return;
  slot.value->pos = pos;
  slot.value->running = false;
  slot.value->at = at;
}

TimecodeSnapshot timecode_snapshot(const Clock& clock) {
  const MonoTime now = clock.now();
  if (!LTC_READER.occupied()) return clock_snapshot(now);

  const auto state = read_ltc_state();
  TimecodeSnapshot s;
  s.src = "ltc";
  // With nothing published yet, the clock's position stands in under the "ltc" source, with
  // running left false and no offset.
  if (!state) {
    const uint64_t f = CLOCK_FRAMES.load(std::memory_order_relaxed);
    s.frame = static_cast<int64_t>(std::min<uint64_t>(f, INT64_MAX));
    s.pos = static_cast<double>(f);
    s.fps = CLOCK_FPS.load(std::memory_order_relaxed);
    return s;
  }
  // Published at 1000 with 25 fps, the position reads 1005 after 0.2 s, and 1000 again from 0.4 s
  // on.
  const double e = seconds_since(state->at, now);
  const bool live = state->running && e < kLtcLiveSeconds;
  double p = live ? state->pos + e * static_cast<double>(state->fps) : state->pos;
  // An offset larger than the timecode makes the published position negative; it shows as 0.
  if (!(p > 0.0)) p = 0.0;  // also catches NaN
  // Saturate: a position beyond the signed range is no frame any show reaches.
  s.frame = p >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(std::floor(p));
  s.pos = p;
  s.fps = std::max<uint32_t>(state->fps, 1);
  s.running = live;
  s.offset = state->offset;
  s.folder = state->folder;
  s.drop = state->drop;
  return s;
}

std::string write_timecode_state(const TimecodeSnapshot& snap) {
  std::string out = "{\"frame\":" + std::to_string(snap.frame) + ",\"pos\":" + write_pos(snap.pos) +
                    ",\"fps\":" + std::to_string(snap.fps) + ",\"running\":" + (snap.running ? "true" : "false") +
                    ",\"src\":" + Json(snap.src).dump();
  // Presence decides, not the value: an LTC state with offset 0 still writes "off":0.
  if (snap.offset) out += ",\"off\":" + std::to_string(*snap.offset);
  if (snap.folder) out += ",\"folder\":" + Json(*snap.folder).dump();
  if (snap.drop) out += ",\"drop\":true";
  out += "}";
  return out;
}

std::string timecode_state_json(const Clock& clock) { return write_timecode_state(timecode_snapshot(clock)); }

std::optional<std::pair<double, uint32_t>> ltc_position_at(MonoTime t) {
  const auto state = read_ltc_state();
  if (!state || !state->running) return std::nullopt;
  const double d = std::chrono::duration<double>(t - state->at).count();
  // Undoes what pos contains: raw 500 with compensation 2 and offset 100 is published as 402, and
  // 402 + 100 - 2 is 500 again. d is signed, so an instant before the publication counts
  // backwards, and the live limit does not apply here.
  return std::make_pair(state->pos + static_cast<double>(state->offset) - state->comp_frames +
                            d * static_cast<double>(state->fps),
                        state->fps);
}

Json timecode_tick_payload() {
  const uint64_t n = CLOCK_FPS.load(std::memory_order_relaxed);
  const uint64_t t = CLOCK_FRAMES.load(std::memory_order_relaxed);
  const bool running = CLOCK_RUNNING.load(std::memory_order_relaxed);
  // A rate of 0 would divide by zero, yet "fps" still reports the 0. At 25 fps, 93784 frames are
  // 3751 s and 9 frames, so 1 h 2 min 31 s; hours do not wrap at 24.
  const uint64_t f = std::max<uint64_t>(n, 1);
  const uint64_t s = t / f;
  Json tc = Json::object();
  tc["hours"] = s / 3600;
  tc["minutes"] = (s / 60) % 60;
  tc["seconds"] = s % 60;
  tc["frames"] = t % f;
  tc["fps"] = n;
  Json payload = Json::object();
  payload["timecode"] = std::move(tc);
  payload["total_frames"] = t;
  payload["running"] = running;
  return payload;
}

void emit_timecode_tick(const AppHandle& app) { app.emit("timecode-tick", timecode_tick_payload()); }

}  // namespace ksrn
