#include <algorithm>

#include "timecode/clock.h"
#include "timecode/clock_thread.h"
#include "timecode/commands.h"

namespace ksrn {

namespace {

// The clock's rate range: 0 would stop time, and nothing above 120 frames per second is a timecode rate.
constexpr uint32_t kMinFps = 1;
constexpr uint32_t kMaxFps = 120;
// Positions and offsets are held to 2^53 frames: every such count is exact as a double (the snapshot and
// the events carry doubles), and sums of a position and an offset stay far from overflowing.
constexpr uint64_t kMaxFrame = uint64_t{1} << 53;

Answer tc_start(const Call& call) {
  if (auto err = start_clock(call.app)) return Answer::fail(*err);
  return Answer::null();
}

Answer tc_stop(const Call&) {
  CLOCK_RUNNING.store(false, std::memory_order_relaxed);
  return Answer::null();
}

Answer tc_seek(const Call& call) {
  const uint64_t frame = std::min(call.arg<uint64_t>("frame"), kMaxFrame);
  const bool scrub = call.opt_arg<bool>("scrub").value_or(true);
  // The frame goes in before the flags, and the thread takes the flags before reading it.
  CLOCK_FRAMES.store(frame, std::memory_order_relaxed);
  CLOCK_REANCHOR.seek.store(true);
  CLOCK_REANCHOR.reanchor.store(true);
  // A seek while stopped is shown on the follow clips; "scrub" false cancels one not yet shown.
  if (!CLOCK_RUNNING.load(std::memory_order_relaxed)) SCRUB_PENDING.store(scrub);
  return Answer::null();
}

Answer tc_set_fps(const Call& call) {
  const uint32_t fps = std::clamp(call.arg<uint32_t>("fps"), kMinFps, kMaxFps);
  // Re-anchoring at the current position keeps the position from jumping on a rate change.
  if (CLOCK_FPS.exchange(fps) != fps) CLOCK_REANCHOR.reanchor.store(true);
  return Answer::null();
}

Answer tc_set_offset(const Call& call) {
  const uint64_t frames = std::min(call.arg<uint64_t>("frames"), kMaxFrame);
  LTC_OFFSET_FRAMES.store(static_cast<int64_t>(frames));
  return Answer::null();
}

}  // namespace

void register_clock_commands(CommandTable& table) {
  table.set("tc_start", tc_start);
  table.set("tc_stop", tc_stop);
  table.set("tc_seek", tc_seek);
  table.set("tc_set_fps", tc_set_fps);
  table.set("tc_set_offset", tc_set_offset);
}

}  // namespace ksrn
