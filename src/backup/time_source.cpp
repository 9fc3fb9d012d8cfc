/*
 * Decides which source times this machine and whether the installed schedule follows it. A running
 * LTC reader takes precedence; otherwise the internal clock's atomics are read. The live stamp is
 * separate state under its own mutex, and local_time_source does not change it.
 */
#include "backup/time_source.h"

#include "cues/installed.h"
#include "timecode/clock.h"
#include "timecode/reader_slot.h"
#include "timecode/snapshot.h"

namespace ksrn {
namespace {

std::mutex g_live_mu;
std::optional<MonoTime> g_live_since;

// LTC counts as driving the cues only while its frames are this fresh.
constexpr auto kLtcFresh = std::chrono::milliseconds(150);

}  // namespace

LocalTimeSource local_time_source(const Clock& clock) {
  const ScheduleRef schedule = current_schedule();
  // Without a schedule the mode matches neither source, so live stays false.
  const std::string mode = schedule ? schedule->mode : std::string();
  const LtcReaderStatus reader = ltc_reader_status();
  const TimecodeSnapshot snap = timecode_snapshot(clock);
  LocalTimeSource out;
  if (reader.running) {
    out.src = "ltc";
    out.pos = snap.frame + snap.offset.value_or(0);
    out.fps = snap.fps;
    out.running = snap.running;
    // Stays empty when there is no running LTC state, which rules out live. A frame stamped after
    // now counts as age zero.
    std::optional<MonoTime::duration> age;
    if (auto state = read_ltc_state(); state && state->running) {
      const MonoTime now = clock.now();
      age = now > state->at ? now - state->at : MonoTime::duration::zero();
    }
    out.live = mode == "ltc" && reader.active && age && *age < kLtcFresh;
    return out;
  }
  const uint64_t frames = CLOCK_FRAMES.load();
  const int64_t offset = LTC_OFFSET_FRAMES.load();
  // Both steps stop at INT64_MAX instead of wrapping. A negative offset needs no check because the
  // position is not negative here.
  out.pos = int64_t(frames > uint64_t(INT64_MAX) ? INT64_MAX : frames);
  out.pos = offset > 0 && out.pos > INT64_MAX - offset ? INT64_MAX : out.pos + offset;
  out.fps = CLOCK_FPS.load();
  out.running = CLOCK_RUNNING.load();
  out.src = out.running ? "clock" : "off";
  out.live = out.running && mode == "internal";
  return out;
}

std::optional<MonoTime> live_since() {
  std::lock_guard lock(g_live_mu);
  return g_live_since;
}

void update_live_since(bool live, MonoTime now) {
  std::lock_guard lock(g_live_mu);
  // A stamp already set is kept, so it marks the start of the live stretch and not its latest
  // pass.
  if (!live) g_live_since.reset();
  else if (!g_live_since) g_live_since = now;
}

}  // namespace ksrn
