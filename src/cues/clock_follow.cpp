#include "cues/clock_follow.h"

#include <cmath>

#include "cues/engine.h"
#include "cues/folder_index.h"
#include "cues/follow_address.h"
#include "cues/follow_eval.h"
#include "cues/follow_feedback.h"
#include "cues/follow_groups.h"
#include "cues/follow_live.h"
#include "cues/follow_preempt.h"
#include "cues/frame_math.h"
#include "cues/spare_messages.h"

namespace ksrn {

namespace {

// The scrub map only needs the follows of one show; a full map starts over.
constexpr size_t kScrubMapLimit = 4096;

// A follow without a state is shown only inside the part of its span a clip started by its cue still plays.
bool in_scrub_span(const SchedFollow& f, int64_t p) {
  const double r = follow_rate(f);
  if (f.mode != "once" && f.secs > 0)
    return f.frame <= p && p < sat_add(f.frame, std::max<int64_t>({ceil_i64(f.secs * r), f.dur, 1}));
  const int64_t n = f.secs > 0 ? floor_i64(f.secs * r) : std::max<int64_t>(f.dur, 1);
  const int64_t into = sat_sub(p, f.frame);
  return into >= 0 && into < sat_sub(n, 1);
}

// Brings a stopped follow's clip and its stored pause messages to frame p.
void scrub_state(FollowState& fs, const SchedFollow& f, int64_t p, MonoTime now) {
  const int64_t moved = sat_sub(p, fs.seen_frame), tolf = follow_jump_tolerance(f);
  if (fs.seekable && moved <= tolf && moved >= -tolf) {
    // An open-length clip is only repositioned on jumps; a small seek is noted, not shown.
    fs.scrub_frame = p;
    return;
  }
  if (p == fs.seen_frame) return;  // the clip already stands on this frame
  const bool random = f.mode == "random";
  const bool positioned = fs.tracked || fs.seekable;
  const auto pos = follow_position_message(f, follow_time_at(f, p));
  fs.seen_frame = fs.live_frame = p;
  fs.frame_changed_at = now;
  fs.reference_time.reset();
  fs.reference_clip_time = 0;
  fs.drift_count = 0;
  fs.scrubbing = false;
  fs.at_end = false;
  std::vector<SchedMsg> pause = follow_direction(f, 1);
  if (positioned) append_messages(pause, pos);
  replace_pause_lists(fs, std::move(pause),
                      !positioned || random ? follow_direction(f, 1) : follow_pause_at_messages(f, true, p));
  fs.scrub_frame = p;
  if (fs.paused && fs.paused_at) {
    // The staged re-sends of the pause are still running: restart them, now carrying the new frame.
    fs.paused_at = now;
    fs.pause_resend_index = 0;
  } else {
    fs.paused_at.reset();
    fs.resend_armed_at.reset();
  }
  send_follow_messages(pos);
}

}  // namespace

const SchedFolder* internal_folder(const Schedule& schedule) {
  if (!schedule.internalFolder) return nullptr;
  for (const auto& folder : schedule.folders)
    if (folder.id == *schedule.internalFolder) return &folder;
  return nullptr;
}

void clock_scrub_step(CueEngineState& state, const Schedule& schedule, int64_t clock_frames, MonoTime now) {
  const SchedFolder* folder = internal_folder(schedule);
  if (!folder) return;
  std::shared_ptr<const FolderIndex> scratch;
  const FolderIndex& ix = folder_index(*folder, scratch);
  const int64_t p = std::max<int64_t>(clock_frames, 0);
  // Only follows whose span holds p: binary search over the frame-sorted list, then the running spans.
  ix.follows.each_ending_after(ix.follows.started_by(p), p, [&](size_t i) {
    const SchedFollow& f = folder->follows[i];
    const std::string& addr = ix.follow_clip[i];
    if (f.piano) return;
    if (!f.src.empty() && f.src != f.id && follow_layer_ignores_column_trigger(f)) return;
    const bool random = f.mode == "random";
    auto st = state.follow_states.find(f.id);
    if (st != state.follow_states.end()) {
      FollowState& fs = st->second;
      if (fs.gate_pending || !(fs.tracked || fs.seekable) || random) return;
      if (follow_retriggered_by_cue(*folder, f, p)) return;
      scrub_state(fs, f, p, now);
      return;
    }
    if (state.cancelled_follows.count(f.id)) return;
    if (!state.started_follows.count(f.id) && follow_feedback().clip_is_connected(addr) != 1) return;
    if (!follow_clip_state(state, f) || !f.exact || random) return;
    if (!in_scrub_span(f, p)) return;
    if (follow_retriggered_by_cue(*folder, f, p)) return;
    if (f.gate && !lookup_clip_layer_state(f.group, addr)) return;
    if (state.scrub_sent.size() > kScrubMapLimit) state.scrub_sent.clear();
    auto [it, fresh] = state.scrub_sent.try_emplace(f.id, p);
    if (!fresh && it->second == p) return;  // each position once per distinct frame
    it->second = p;
    send_follow_messages(follow_position_message(f, follow_time_at(f, p)));
  });
}

void clock_follow_timer_step(CueEngineState& state, MonoTime now, bool ltc_reader_active) {
  if (ltc_reader_active || !follow_timers_pending(state)) return;
  follow_resend_timers(state.follow_states, now);
}

}  // namespace ksrn
