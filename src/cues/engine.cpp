/*
 * Drives the cue engine by timecode position. ltc_cue_step picks the folder for the position,
 * converts it to a frame inside that folder, lets cue_window decide which frames are due and
 * passes them to evaluate_cues. The pause and stop functions send through the backup gate and
 * leave re-send data in each FollowState, which follow_resend_timers works off later. Everything
 * lives in the caller's CueEngineState and nothing here locks it, so calls on one state must not
 * overlap.
 */
#include "cues/engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cues/backup_gate.h"
#include "cues/cue_clock.h"
#include "cues/follow_address.h"
#include "cues/follow_live.h"
#include "cues/frame_math.h"
#include "cues/spare_messages.h"

namespace ksrn {

// Each thread has its own value, so ltc_cue_step sets it from the schedule before evaluating on
// that thread.
thread_local int64_t STRICT_TOLERANCE = 5;
thread_local std::optional<int64_t> CUE_FRAME;

namespace {
// Rank of a folder in the preferred list; unlisted folders rank after every listed one.
size_t preferred_rank(const Schedule& s, const std::string& id) {
  auto it = std::find(s.preferred.begin(), s.preferred.end(), id);
  return it == s.preferred.end() ? s.preferred.size() : static_cast<size_t>(it - s.preferred.begin());
}

void send_all(const std::vector<SchedMsg>& msgs) {
  for (const auto& m : msgs) gate_cue_send(m);
}

// How far an untracked clip got by itself since its frame last changed: seen_frame + elapsed * fps.
int64_t frame_reached(const FollowState& fs, MonoTime now) {
  // From frame 100 at 25 fps, 0.4 s later gives 110. A rate below 1 counts as 1, and a clock that
  // stepped back or a NaN leaves the frame as it was.
  const double secs = std::chrono::duration<double>(now - fs.frame_changed_at).count();
  const double n = std::round(secs * std::max(fs.fps, 1.0));
  if (!(n > 0)) return fs.seen_frame;
  return sat_add(fs.seen_frame, f64_to_i64(n));
}

// Besides marking the pause this arms its staged re-sends, counted from now and starting at the
// first stage.
void mark_paused(FollowState& fs, MonoTime now) {
  fs.paused = true;
  fs.reference_time.reset();
  fs.scrubbing = false;
  fs.drift_count = 0;
  fs.paused_at = now;
  fs.pause_resend_index = 0;
}
}  // namespace

const SchedFolder* pick_folder_for_frame(const Schedule& s, int64_t frame) {
  if (s.folders.empty()) return nullptr;
  const SchedFolder* first = &s.folders.front();
  bool distinct = false;
  for (const auto& f : s.folders)
    if (folder_base(f.offset) != folder_base(first->offset)) distinct = true;
  const SchedFolder* best = nullptr;
  size_t best_rank = 0;
  // The strict comparison keeps the earlier folder when two rank equally, as unlisted folders do.
  auto consider = [&](const SchedFolder& f) {
    const size_t rank = preferred_rank(s, f.id);
    if (!best || rank < best_rank) {
      best = &f;
      best_rank = rank;
    }
  };
  // Folders sharing one base cannot be told apart by frame, so preference alone decides.
  if (!distinct) {
    for (const auto& f : s.folders) consider(f);
    return best;
  }
  // The folder that started last at or before the frame; before every folder, the earliest one.
  std::optional<int64_t> chosen;
  // With bases 0, 1000, 1000 and 5000, frame 1200 chooses 1000 and preference picks between those
  // two; frame -5 falls through to 0.
  for (const auto& f : s.folders) {
    const int64_t d = folder_base(f.offset);
    if (d <= frame && (!chosen || d > *chosen)) chosen = d;
  }
  if (!chosen)
    for (const auto& f : s.folders)
      if (!chosen || folder_base(f.offset) < *chosen) chosen = folder_base(f.offset);
  for (const auto& f : s.folders)
    if (folder_base(f.offset) == *chosen) consider(f);
  return best;
}

// Forgetting the last frame makes the next cue_window call a first step, so frames of the old
// folder are not compared with the new one's. Ramp caches are left to the caller.
bool set_active_folder(CueEngineState& state, const std::string& id) {
  if (state.active_folder == id) return false;
  state.active_folder = id;
  state.last_frame.reset();
  state.fired.clear();
  return true;
}

// Kind 0 plays forward, kind 1 catches up after a start, jump or resync, and kind 2 means nothing
// is due. The function also updates last_frame and fired, so it must run once per step.
CueWindow cue_window(CueEngineState& state, int64_t catch_up, int64_t max_late, int64_t c, bool force) {
  // The catch-up limit: frame 100 with a catch_up of 25 gives 75, and a frame within the first 25
  // gives -1, before the folder's first frame.
  const int64_t from = c > catch_up ? c - catch_up : -1;
  const std::optional<int64_t> last = state.last_frame;
  // Before the folder starts the last frame is held at -1, so reaching frame 0 is a forward step
  // of one. A pending resync is not used up here.
  if (c < 0) {
    state.fired.clear();
    state.last_frame = -1;
    CueWindow w;
    w.kind = 0;
    w.start = -1;
    w.reset = !last || c < sat_sub(*last, 2);
    return w;
  }
  const bool resync = state.resync_pending;
  state.resync_pending = false;
  auto catch_up_window = [&](int64_t catch_from, int64_t start) {
    state.last_frame = c;
    CueWindow w;
    w.kind = 1;
    w.catch_up_from = catch_from;
    w.start = start;
    w.reset = true;
    w.catch_up = true;
    return w;
  };
  if (resync && last && *last >= 0) {
    state.fired.clear();
    return catch_up_window(std::max(from, *last), c);
  }
  // First step, or a rewind by more than two frames: forget what fired and catch up from scratch.
  if (!last || c < sat_sub(*last, 2)) {
    state.fired.clear();
    return catch_up_window(from, c);
  }
  // Same frame or up to two frames back: LTC jitter, nothing to do.
  if (c <= *last) return CueWindow{2};
  // With last 100, c 130, max_late 10 and catch_up 25, catching up begins at 105, as the limit
  // lies later than the last frame, while start stays 100.
  if (force || sat_sub(c, *last) > max_late) return catch_up_window(std::max(from, *last), *last);
  // Small steps back left last_frame alone, so after 100, 98, 101 this step starts at 100 with a
  // gap of 1.
  state.last_frame = c;
  CueWindow w;
  w.kind = 0;
  w.catch_up_from = from;
  w.start = *last;
  w.gap = c - *last;
  return w;
}

void clear_cue_caches(CueEngineState& state) {
  state.active_ramps.clear();
  state.ramp_last_sent.clear();
  state.ramp_ends.clear();
}

// Follows already paused or waiting on a gate are skipped. paused_ids is replaced by what this
// call paused, so a second call in a row sends nothing and leaves it empty.
std::vector<std::string> pause_follows(CueEngineState& state) {
  const MonoTime now = cue_clock().now();
  std::vector<std::string> ids;
  for (auto& [id, fs] : state.follow_states) {  // byte order of the ids
    if (fs.paused || fs.gate_pending) continue;
    ready_pause_lists(fs);
    send_all(fs.pause_messages);
    mark_paused(fs, now);
    // An untracked clip gives no position of its own, so the estimated frame is noted for
    // resuming; an earlier note is kept.
    if (!fs.tracked && !fs.at_end && !fs.resume_frame) fs.resume_frame = frame_reached(fs, now);
    ids.push_back(id);
  }
  state.paused_ids = ids;
  return ids;
}

// Pauses only follows whose span holds the absolute position x, and puts tracked clips on that
// exact frame. If the folder at x is not the active one, nothing is sent and paused_ids stays as
// it was.
std::vector<std::string> pause_follows_at(CueEngineState& state, const Schedule& schedule, double x) {
  if (!std::isfinite(x)) return {};
  const SchedFolder* folder = pick_folder_for_frame(schedule, floor_i64(x));
  if (!folder || !state.active_folder || *state.active_folder != folder->id) return {};
  // The small addend keeps a result such as 99.9999999 from being floored to 99 when 100 is meant.
  const int64_t f = std::max<int64_t>(floor_i64(x - static_cast<double>(folder_base(folder->offset)) + 0.000001), 0);
  const MonoTime now = cue_clock().now();
  std::vector<std::string> ids;
  for (const auto& follow : folder->follows) {
    auto it = state.follow_states.find(follow.id);
    if (it == state.follow_states.end()) continue;
    FollowState& fs = it->second;
    if (fs.paused || fs.gate_pending || fs.at_end) continue;
    const int64_t len = std::max<int64_t>(follow.piano ? follow.dur : follow_span(follow), 1);
    // The span is half open: a start of 100 and a length of 50 cover frames 100 to 149.
    if (!(follow.frame <= f && f < sat_add(follow.frame, len))) continue;
    const bool random = follow.mode == "random";
    // A scrubbing tracked clip is already standing still at its position; only the position is re-sent.
    const bool direction = !(fs.scrubbing && fs.tracked && !random);
    std::vector<SchedMsg> pause;
    if (direction) pause = follow_direction(follow, 1);
    if (fs.tracked)
      append_messages(pause, follow_position_message(follow, follow_time_at(follow, f)));
    send_all(pause);
    // The re-send matches the case: position alone for a clip already standing still, direction
    // alone for an untracked or random one, and otherwise the messages that pause at frame f.
    std::vector<SchedMsg> resend;
    if (!direction)
      resend = follow_position_message(follow, follow_time_at(follow, f));
    else if (!fs.tracked || random)
      resend = follow_direction(follow, 1);
    else
      resend = follow_pause_at_messages(follow, true, f);
    replace_pause_lists(fs, std::move(pause), std::move(resend));
    // Must come before seen_frame is overwritten below, since the estimate counts on from the old
    // value.
    if ((!fs.tracked || random) && !fs.resume_frame) fs.resume_frame = frame_reached(fs, now);
    mark_paused(fs, now);
    fs.seen_frame = fs.live_frame = f;
    ids.push_back(follow.id);
  }
  std::sort(ids.begin(), ids.end());
  state.paused_ids = ids;
  return ids;
}

// Handles two independent timers per follow: the single re-send armed while scrubbing or at the
// end, and the stages after a pause. It must be called repeatedly, as each call sends at most one
// stage per follow.
void follow_resend_timers(FollowStates& follow_states, MonoTime now) {
  for (auto& [id, fs] : follow_states) {
    if (fs.resend_armed_at) {
      if (fs.paused || (!fs.scrubbing && !fs.at_end)) {
        fs.resend_armed_at.reset();
      } else {
        // At 10 ms it waits, at 40 ms it sends once, and at 120 ms it is dropped as too late.
        const double s = std::chrono::duration<double>(now - *fs.resend_armed_at).count();
        if (s > 0.1) {
          fs.resend_armed_at.reset();
        } else if (s >= 0.015) {
          send_all(fs.resend_messages);
          fs.resend_armed_at.reset();
        }
      }
    }
    if (fs.paused_at) {
      if (!fs.paused) {
        fs.paused_at.reset();
        continue;
      }
      // Staged re-sends of the pause: a lost datagram must not leave the clip running.
      static constexpr double kStages[3] = {0.05, 0.15, 0.6};
      const double s = std::chrono::duration<double>(now - *fs.paused_at).count();
      // If the first call comes at 0.2 s it sends stage one, the next call sends stage two at
      // once, and stage three waits for 0.6 s.
      if (fs.pause_resend_index < 3 && s >= kStages[fs.pause_resend_index]) {
        ready_pause_lists(fs);
        send_all(fs.pause_resend_messages.empty() ? fs.pause_messages : fs.pause_resend_messages);
        if (++fs.pause_resend_index >= 3) fs.paused_at.reset();
      }
    }
  }
}

bool follow_timers_pending(const CueEngineState& state) {
  for (const auto& [id, fs] : state.follow_states)
    if (fs.resend_armed_at || fs.paused_at) return true;
  return false;
}

bool cues_in_progress(const CueEngineState& state) {
  if (!state.holds_down.empty()) return true;
  for (const auto& [id, fs] : state.follow_states)
    if (!fs.paused && !fs.gate_pending) return true;
  return false;
}

// Pauses the follows, then sends the release messages of the holds still down. Only the hold ids
// are returned; the follow states stay, marked as paused.
std::vector<std::string> stop_active_cues(CueEngineState& state) {
  pause_follows(state);
  std::vector<std::string> ids;
  for (auto& [id, up] : state.holds_down) {  // byte order of the ids
    send_all(up);
    ids.push_back(id);
  }
  state.holds_down.clear();
  clear_cue_caches(state);
  return ids;
}

std::vector<std::string> reset_cue_state(CueEngineState& state) {
  // Has to run first: the messages it sends come from the follow states and holds that are cleared
  // afterwards.
  auto ids = stop_active_cues(state);
  state.active_folder.reset();
  state.last_frame.reset();
  state.fired.clear();
  state.resync_pending = false;
  state.follow_states.clear();
  state.started_follows.clear();
  return ids;
}

std::optional<CueReport> ltc_cue_step(CueEngineState& state, const Schedule& schedule, bool force, MonoTime now,
                                      bool precise_flag, double c, double d, double e) {
  state.step_time = now;
  state.clock_driven = false;
  // A speed that is zero, negative or not finite counts as normal speed.
  state.speed = std::isfinite(d) && d > 0 ? d : 1.0;
  // Hysteresis, so a speed wobbling around the threshold does not toggle scrubbing every frame.
  const double dev = std::fabs(state.speed - 1);
  // A speed of 1.04 turns the flag on, 1.02 leaves it on and 1.01 turns it off.
  if (dev > 0.03 && !state.off_speed)
    state.off_speed = true;
  else if (dev < 0.015 && state.off_speed)
    state.off_speed = false;
  // The precise position is used only when it lies less than one frame from c.
  state.precise_valid = precise_flag && std::isfinite(e) && std::fabs(e - c) < 1;
  state.precise_pos = e;
  // Every return below goes through here, so the step time and precise flag do not outlast the
  // step, and a report not worth sending becomes empty.
  auto finish = [&](std::optional<CueReport> r) {
    state.step_time.reset();
    state.precise_valid = false;
    if (r && !r->worth_sending()) r.reset();
    return r;
  };
  if (!std::isfinite(c)) return finish(std::nullopt);
  const SchedFolder* folder = pick_folder_for_frame(schedule, floor_i64(c));
  // Happens only when the schedule has no folders; whatever still runs is stopped and the released
  // holds are reported.
  if (!folder) {
    auto released = stop_active_cues(state);
    if (released.empty()) return finish(std::nullopt);
    CueReport r;
    r.up = std::move(released);
    return finish(r);
  }
  const double off = static_cast<double>(folder_base(folder->offset));
  const int64_t h = floor_i64(c - off + 0.000001);
  // With offset 1000, c 1100.9 and e 1101.8, h is 100 and the subframe 1.8. It can leave 0 to 1
  // because e may fall in a neighbouring frame.
  state.subframe = std::clamp((state.precise_valid ? e : c) - off - static_cast<double>(h), -0.99, 1.99);
  STRICT_TOLERANCE = schedule.strictTol;
  // Must precede cue_window, which sees a folder change only through the emptied last_frame.
  if (set_active_folder(state, folder->id)) clear_cue_caches(state);
  const CueWindow w = cue_window(state, schedule.catchUp, schedule.maxLate, h, force);
  if (w.kind == 2) return finish(std::nullopt);
  return finish(evaluate_cues(state, *folder, h, w));
}

}  // namespace ksrn
