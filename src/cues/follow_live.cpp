#include "cues/follow_live.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "cues/backup_gate.h"
#include "cues/cue_clock.h"
#include "cues/follow_address.h"
#include "cues/follow_preempt.h"
#include "cues/follow_trace.h"
#include "cues/frame_math.h"
#include "cues/spare_messages.h"

namespace ksrn {

namespace {

// A running clip hears its play direction at least this often.
constexpr auto kKeepAlive = std::chrono::seconds(1);
// A clip that plays through once is re-positioned after this long on one reference.
constexpr auto kPeriodicReposition = std::chrono::seconds(30);

double seconds(MonoTime::duration d) { return std::chrono::duration<double>(d).count(); }

// Drift tolerance in seconds: the internal clock is exact, a precise LTC position nearly so; a plain LTC
// frame position is only good to about a third of a frame (`plain`, follow_plain_drift_tolerance).
double drift_tolerance(const CueEngineState& s, double plain) {
  if (s.clock_driven) return 0.005;
  if (s.precise_valid) return 0.008;
  return plain;
}

// (precise frame - the follow's frame) / fps': where the clip should be, in seconds, without the 1 ms.
double expected_clip_time(const CueEngineState& s, const PositionLaw& law, int64_t frame) {
  return (static_cast<double>(frame) + s.subframe - static_cast<double>(law.frame)) / law.rate;
}

// How far the clip has got ahead of where it should be; +infinity without a reference.
double clip_drift(const FollowState& fs, MonoTime step, double expected) {
  return fs.reference_time ? fs.reference_clip_time + seconds(step - *fs.reference_time) - expected
                           : std::numeric_limits<double>::infinity();
}

// The next instant a timed rule can act on a running clip with a reference: the keep-alive or the periodic
// re-position.
void refresh_due(FollowState& fs) {
  if (fs.reference_time)
    fs.due_at = std::min(fs.direction_sent_at + kKeepAlive, *fs.reference_time + kPeriodicReposition);
}

void frame_bookkeeping(FollowState& fs, int64_t frame, MonoTime now) {
  if (frame != fs.seen_frame) fs.frame_changed_at = now;
  fs.seen_frame = fs.live_frame = frame;
}

const char* yes(bool b) { return b ? "true" : "false"; }

struct Live {
  CueEngineState& s;
  const SchedFolder& folder;
  const FolderIndex& ix;
  uint32_t row;  // f's row in the folder and its index
  const SchedFollow& f;
  FollowState& fs;
  int64_t frame;
  bool in_margin;
  bool restart;
  MonoTime now;
  std::vector<std::string>& resumed;
  bool random = f.mode == "random";

  void send(const std::vector<SchedMsg>& m) { send_follow_messages(m); }
  void send(std::vector<SchedMsg>&& m) { send_follow_messages(std::move(m)); }
  void send_position_at_frame() { send(follow_position_message(f, follow_time_at(f, frame))); }
  void send_position_precise() { send(follow_position_message(f, follow_precise_time(s, f, frame))); }
  void send_bounce_direction() { send(follow_playdirection_messages(f, frame)); }
  void store_resend(std::vector<SchedMsg> m) {
    replace_messages(fs.resend_messages, std::move(m));
    fs.resend_armed_at = s.step_time;
  }
  void take_reference() {
    fs.reference_time = s.step_time;
    fs.reference_clip_time = follow_reference_time(s, f, frame);
  }
  bool rough_now() const { return !(s.precise_valid || s.clock_driven); }

  void bookkeeping() { frame_bookkeeping(fs, frame, now); }

  // Step 1: park in the end margin so the clip does not run past the follow's end in Resolume.
  bool end_margin() {
    if (!in_margin || restart) return false;
    bool repark = false;
    if (!fs.at_end) {
      // Another cue takes the clip over right after: parking would fight it.
      if (follow_preempted_in_window(folder, f, frame)) return false;
    } else {
      if (frame == fs.seen_frame) return mark_end(), true;
      repark = true;
    }
    const int64_t c = std::min(sat_sub(follow_end_frame(f), 1), frame);
    // Laid out from the index's lists (floats are positions, integers play directions): a column's follows
    // all reach their margin in one pass.
    std::vector<SchedMsg> msgs = spare_message_list();
    const int64_t step = sat_sub(frame, fs.seen_frame);
    const auto& seek = ix.follow_seek[row];
    const auto& pause = ix.follow_pause[row];
    if (repark || fs.paused || fs.scrubbing) {
      if (fs.tracked) append_messages(msgs, seek);
    } else if (step >= 0 && step <= 2) {
      append_messages(msgs, pause);
      if (fs.tracked) append_messages(msgs, seek);
    } else if (!fs.tracked || random) {  // a jump into the margin: re-seat, then pause
      append_messages(msgs, pause);
    } else {
      append_messages(msgs, seek);
      append_messages(msgs, ix.follow_play[row]);
      append_messages(msgs, pause);
      append_messages(msgs, seek);
    }
    const PositionLaw& law = ix.follow_facts[row].law;
    set_positions(msgs, static_cast<float>(follow_position_at(law, follow_time_at(law, c))));
    send(msgs);
    if (!msgs.empty()) store_resend(std::move(msgs));
    mark_end();
    return true;
  }

  void mark_end() {
    fs.at_end = true;
    fs.scrubbing = false;
    fs.reference_time.reset();
    fs.paused = false;
    fs.resume_frame.reset();
    bookkeeping();
  }

  void leave_pause_if_paused() {
    if (fs.paused) resumed.push_back(f.id);
    fs.paused = false;
  }

  // Step 3: the playhead moved back out of the end margin (or a parked clip resumes).
  void reenter_from_end() {
    if (s.off_speed && fs.tracked && !random) {
      send_position_at_frame();
      fs.scrub_frame = frame;
      fs.scrubbing = true;
      fs.reference_time.reset();
    } else {
      if (fs.tracked || fs.seekable) send_position_precise();
      send_bounce_direction();
      fs.scrubbing = false;
      if (fs.tracked && !random && s.step_time) {
        take_reference();
        fs.resends_left = 3;
      } else {
        fs.reference_time.reset();
        fs.resends_left = 0;
      }
      fs.rough_reference = rough_now();
    }
    fs.drift_count = 0;
    leave_pause_if_paused();
    fs.at_end = false;
    fs.resume_frame.reset();
    bookkeeping();
  }

  // Step 4: the clip was just connected, or a paused follow plays again.
  void start_or_resume(int64_t diff, bool back, int64_t tolf) {
    bool early = false;
    if (restart) {
      fs.resume_frame.reset();
      early = !random && sat_sub(frame, f.frame) < 2;
    }
    const bool jumpfix = fs.seekable && !early && !random && (restart || diff > tolf || back);
    if (fs.tracked && s.off_speed && !random) {
      auto msgs = restart ? follow_pause_at_messages(f, true, frame) : follow_position_messages_at(f, true, frame);
      send(msgs);
      store_resend(std::move(msgs));
      fs.scrub_frame = frame;
      fs.scrubbing = true;
      fs.reference_time.reset();
      fs.resume_frame.reset();
    } else {
      if (fs.tracked || jumpfix) {
        send_position_precise();
        fs.resume_frame.reset();
      } else if (early) {
        send(follow_position_message(f, 0));  // position 0 exactly: the clip starts at its beginning
        fs.resume_frame.reset();
      }
      // An untracked clip that had run ahead by itself stays paused until the timecode catches up.
      const bool hold_back = fs.resume_frame && diff <= tolf && !back && frame < *fs.resume_frame;
      if (!hold_back) {
        send_bounce_direction();
        fs.resume_frame.reset();
        if ((fs.tracked || early) && !random && s.step_time)
          take_reference();
        else
          fs.reference_time.reset();
        fs.resends_left = fs.tracked && fs.reference_time ? 3 : 0;
        fs.rough_reference = rough_now();
      }
      fs.scrubbing = false;
    }
    fs.drift_count = 0;
    fs.paused_at.reset();
    if (s.step_time) fs.direction_sent_at = *s.step_time;
    leave_pause_if_paused();
    bookkeeping();
  }

  struct Drift {
    bool correct = false, hard = false, again = false, per = false, refine = false, rs = false;
    double expected = 0;
  };

  // Step 8: how far the clip has drifted from where the timecode says it should be.
  Drift drift_check() {
    Drift d;
    const MonoTime step = *s.step_time;
    d.expected = follow_reference_time(s, f, frame);
    const double drift = clip_drift(fs, step, d.expected);
    const double a = std::fabs(drift);
    const double tol = drift_tolerance(s, follow_plain_drift_tolerance(f));
    if (a > 2.5 * tol) {
      d.correct = d.hard = true;
    } else if (a > tol) {
      if (s.clock_driven || s.catch_up_step) {
        d.correct = d.hard = true;
      } else {
        // A moderate drift must show on two passes in a row: one late LTC frame is not a drift.
        fs.drift_count = fs.drift_count == 255 ? 255 : fs.drift_count + 1;
        d.correct = fs.drift_count >= 2;
      }
    } else {
      fs.drift_count = 0;
    }
    d.rs = fs.resends_left != 0 && frame != fs.seen_frame;
    bool unsure = false;
    if (!s.clock_driven && !s.catch_up_step && s.settle_until && *s.settle_until > step) {
      // The LTC reader just recovered from a gap: small drifts are its own settling, not the clip's.
      unsure = a < 3 / std::max(f.fps, 1.0);
      if (unsure) fs.drift_count = 0;
    }
    if (!unsure && !random && f.mode != "bounce" && fs.reference_time) {
      const double len = f.secs > 0 ? f.secs * follow_rate(f) : static_cast<double>(std::max<int64_t>(f.dur, 1));
      if (static_cast<double>(std::max<int64_t>(f.dur, 1)) <= len + 1) d.per = step - *fs.reference_time >= kPeriodicReposition;
    }
    const bool young = !fs.reference_time || seconds(step - *fs.reference_time) < 0.25;
    d.refine = !unsure && a > 0.002 && fs.rough_reference && s.precise_valid && !young;
    if (s.precise_valid && !young && fs.rough_reference) fs.rough_reference = false;
    d.again = d.correct && !unsure;
    follow_trace([&] {
      char buf[96];
      std::string line = "F " + f.id + " f=" + std::to_string(frame);
      std::snprintf(buf, sizeof buf, " xf=%.3f", static_cast<double>(frame) + s.subframe);
      line += buf;
      line += std::string(" sm=") + yes(s.precise_valid);
      if (std::isinf(drift))
        line += " off=inf";
      else {
        std::snprintf(buf, sizeof buf, " off=%.4f", drift);
        line += buf;
      }
      std::snprintf(buf, sizeof buf, " tol=%.4f", tol);
      line += buf;
      line += std::string(" again=") + yes(d.again) + " per=" + yes(d.per) + " ref=" + yes(d.refine) +
              " rs=" + yes(d.rs) + " rough=" + yes(fs.rough_reference) + " unsure=" + yes(unsure);
      return line;
    });
    return d;
  }

  // Step 5 and 6: a running clip.
  void running(int64_t diff, bool back, int64_t tolf) {
    bool direction_out = false;
    if (fs.resume_frame && (frame >= *fs.resume_frame || diff < 0 || diff > tolf)) {
      send_bounce_direction();
      fs.resume_frame.reset();
      direction_out = true;
    }
    const bool phase_changed = f.mode == "bounce" && f.secs > 0 &&
                               follow_bounce_phase(f, frame) != follow_bounce_phase(f, fs.seen_frame);
    bool synced = fs.tracked && !random && (s.off_speed || fs.scrubbing || s.step_time);
    if (synced && s.off_speed) {
      // Off speed Resolume cannot play at the timecode's rate: show every frame instead.
      if (!(fs.scrubbing && frame == fs.scrub_frame)) {
        std::vector<SchedMsg> msgs;
        if (fs.scrubbing) {
          msgs = follow_position_messages_at(f, true, frame);
        } else {
          fs.scrubbing = true;
          fs.reference_time.reset();
          if (diff < 0 || diff > 2) {
            msgs = follow_pause_at_messages(f, true, frame);
          } else {
            msgs = follow_direction(f, 1);
            append_messages(msgs, follow_position_messages_at(f, true, frame));
          }
        }
        send(msgs);
        fs.scrub_frame = frame;
        store_resend(std::move(msgs));
      }
    } else if (synced && fs.scrubbing) {
      // Back to normal speed: play from the precise position with a fresh reference.
      send_position_precise();
      send_bounce_direction();
      fs.scrubbing = false;
      fs.drift_count = 0;
      fs.reference_time = s.step_time;
      fs.reference_clip_time = follow_reference_time(s, f, frame);
      fs.resends_left = 3;
      fs.rough_reference = rough_now();
      direction_out = true;
    } else if (synced) {
      const bool had_reference = fs.reference_time.has_value();
      const Drift d = drift_check();
      if (d.again || d.per || d.refine) {
        send_position_precise();
        if (!had_reference || phase_changed) {
          send_bounce_direction();
          direction_out = true;
        }
        fs.reference_time = s.step_time;
        fs.reference_clip_time = d.expected;
        fs.drift_count = 0;
        if (d.hard) fs.resends_left = 3;
        fs.rough_reference = rough_now();
      } else if (d.rs && fs.reference_time) {
        // Resolume sometimes drops a position right after a seek: repeat it from the reference.
        const double t = fs.reference_clip_time + seconds(*s.step_time - *fs.reference_time) + 0.001;
        send(follow_position_message(f, t));
        send_bounce_direction();
        --fs.resends_left;
        direction_out = true;
      }
    } else if (fs.seekable && !random && (back || diff > tolf)) {
      send_position_precise();
      send_bounce_direction();
      direction_out = true;
    } else if (diff < 0 || diff > tolf) {
      if (fs.tracked) {
        send_position_at_frame();
        if (phase_changed) {
          send_bounce_direction();
          direction_out = true;
        }
      }
    }
    keep_alive(direction_out);
    bookkeeping();
  }

  // Step 6: a direction at least once a second, so a clip Resolume stopped by itself starts again.
  void keep_alive(bool direction_out) {
    if (!s.step_time) return;
    if (direction_out) {
      fs.direction_sent_at = *s.step_time;
    } else if (!fs.scrubbing && !fs.resume_frame && f.mode != "once" && f.mode != "hold" &&
               *s.step_time - fs.direction_sent_at >= kKeepAlive) {
      send_bounce_direction();
      fs.direction_sent_at = *s.step_time;
    }
  }

  void run() {
    if (end_margin()) return;
    const int64_t tolf = follow_jump_tolerance(f);
    const int64_t diff = sat_sub(frame, fs.seen_frame);
    const bool back = diff < -1;
    if (fs.at_end && !restart && (fs.paused || frame < sat_sub(fs.seen_frame, 1))) return reenter_from_end();
    fs.at_end = false;
    if (restart || fs.paused) return start_or_resume(diff, back, tolf);
    running(diff, back, tolf);
  }
};

// The full positioning of a live follow with its state fs (not gate-pending). in_margin: the frame lies in
// its end margin; the id goes into `resumed` when the follow leaves pause. Kept out of line: in the steady
// pass, which has the rest inlined, it would stand between the few instructions of one follow in step and
// the next.
[[gnu::noinline]] void position_live_follow(CueEngineState& state, const SchedFolder& folder, const FolderIndex& ix,
                                            uint32_t row, FollowState& fs, int64_t frame, bool in_margin, bool restart,
                                            MonoTime now, std::vector<std::string>& resumed) {
  Live{state, folder, ix, row, folder.follows[row], fs, frame, in_margin, restart, now, resumed}.run();
  refresh_due(fs);
}

// The pass for a live follow that was not restarted, when it runs in step: in tolerance, nothing due but
// perhaps the keep-alive (sent from `play`, its play-forward messages), no flag that asks for more. Then it
// does exactly what position_live_follow would, without reading the follow's record, and answers true;
// otherwise it changes nothing and answers false. tracing: only the full positioning writes the trace.
bool pass_steady_follow(CueEngineState& state, FollowState& fs, const FollowFacts& facts,
                        const std::vector<SchedMsg>& play, int64_t frame, bool in_margin, MonoTime now, bool tracing) {
  // Whatever could send more than the keep-alive, or change more than the frame bookkeeping, takes the
  // full positioning.
  if (in_margin || !state.step_time || state.off_speed || fs.paused || fs.at_end || fs.scrubbing || fs.resume_frame ||
      !fs.tracked || facts.random || !fs.reference_time || fs.resends_left != 0 ||
      (fs.rough_reference && state.precise_valid) || tracing)
    return false;
  const MonoTime step = *state.step_time;
  if (step >= fs.due_at && (step - *fs.reference_time >= kPeriodicReposition || !facts.forward)) return false;
  const double drift = clip_drift(fs, step, expected_clip_time(state, facts.law, frame));
  if (std::fabs(drift) > drift_tolerance(state, facts.drift_tolerance)) return false;
  fs.drift_count = 0;
  if (facts.law.shape != PositionLaw::Shape::kOnce && step - fs.direction_sent_at >= kKeepAlive) {
    send_follow_messages(play);
    fs.direction_sent_at = step;
  }
  refresh_due(fs);
  frame_bookkeeping(fs, frame, now);
  return true;
}

}  // namespace

void send_follow_messages(const std::vector<SchedMsg>& msgs) {
  for (const auto& m : msgs) gate_cue_send(m);
}

void send_follow_messages(std::vector<SchedMsg>&& msgs) {
  send_follow_messages(msgs);
  drop_message_list(std::move(msgs));
}

void drop_state_messages(FollowState& fs) {
  drop_message_list(std::move(fs.pause_messages));
  drop_message_list(std::move(fs.pause_resend_messages));
  drop_message_list(std::move(fs.resend_messages));
}

namespace {

// Rewrites the float (position) argument of a single-argument message to p.
void set_position(SchedMsg& m, float p) {
  if (auto* v = std::get_if<float>(&m.args[0].value)) *v = p;
}

}  // namespace

void send_follow_seek(const FolderIndex& ix, uint32_t row, double t) {
  // One message of this thread's is written and sent for each: a column starts 16 follows in a step, and
  // a list of copies for each wrote to messages no step had touched since the column before.
  thread_local SchedMsg scratch;
  const float p = static_cast<float>(follow_position_at(ix.follow_facts[row].law, t));
  for (const SchedMsg& m : ix.follow_seek[row]) {
    copy_message(scratch, m);
    set_position(scratch, p);
    gate_cue_send(scratch);
  }
}

void set_positions(std::vector<SchedMsg>& msgs, float p) {
  for (auto& m : msgs) set_position(m, p);
}

void ready_pause_lists(FollowState& fs) {
  if (!fs.pause_index) return;
  const FolderIndex& ix = *fs.pause_index;
  const uint32_t i = fs.pause_lists_row;
  if (!fs.pause_lists_written) {
    const bool scrub = fs.pause_lists_layout & kPauseScrub, tracked = fs.pause_lists_layout & kPauseTracked;
    const bool random = fs.pause_lists_layout & kPauseRandom;
    std::vector<SchedMsg>& pause = fs.pause_messages;
    std::vector<SchedMsg>& resend = fs.pause_resend_messages;
    drop_messages(pause);
    drop_messages(resend);
    // Float arguments are positions, integers play directions. A scrubbing clip stands still already: its
    // pause is its position, and the staged re-sends repeat it (an empty re-send list).
    if (scrub) {
      append_messages(pause, ix.follow_seek[i]);
    } else {
      append_messages(pause, ix.follow_pause[i]);
      if (tracked) append_messages(pause, ix.follow_seek[i]);
      if (!tracked || random) {
        append_messages(resend, ix.follow_pause[i]);
      } else {  // re-seat, then pause where it stands
        append_messages(resend, ix.follow_seek[i]);
        append_messages(resend, ix.follow_play[i]);
        append_messages(resend, ix.follow_pause[i]);
        append_messages(resend, ix.follow_seek[i]);
      }
    }
    fs.pause_lists_written = true;
  }
  const PositionLaw& law = ix.follow_facts[i].law;
  const auto p = static_cast<float>(follow_position_at(law, follow_time_at(law, fs.pause_frame)));
  set_positions(fs.pause_messages, p);
  set_positions(fs.pause_resend_messages, p);
}

void replace_pause_lists(FollowState& fs, std::vector<SchedMsg> pause, std::vector<SchedMsg> resend) {
  replace_messages(fs.pause_messages, std::move(pause));
  replace_messages(fs.pause_resend_messages, std::move(resend));
  fs.pause_index.reset();
}

double follow_reference_time(const CueEngineState& s, const SchedFollow& f, int64_t frame) {
  return expected_clip_time(s, PositionLaw{.frame = f.frame, .rate = follow_rate(f)}, frame);
}

double follow_precise_time(const CueEngineState& s, const SchedFollow& f, int64_t frame) {
  return std::max(static_cast<double>(frame) + s.subframe - static_cast<double>(f.frame), 0.0) / follow_rate(f) + 0.001;
}

bool follow_bounce_phase(const SchedFollow& f, int64_t n) {
  if (f.mode != "bounce" || !(f.secs > 0)) return false;
  const double t = static_cast<double>(std::max<int64_t>(sat_sub(n, f.frame), 0)) / follow_rate(f);
  return std::fmod(t, 2 * f.secs) > f.secs;
}

int64_t follow_jump_tolerance(const SchedFollow& f) { return ceil_i64(std::max(f.fps, 1.0) * 0.5); }

double follow_plain_drift_tolerance(const SchedFollow& f) { return std::max(0.35 / std::max(f.fps, 1.0), 0.012); }

bool follow_tracked(const SchedFollow& f) { return f.exact && (f.secs > 0 || f.piano); }
bool follow_seekable(const SchedFollow& f) { return f.exact && f.secs <= 0 && !f.piano; }

void LiveFollowRules::play(uint32_t row, FollowState& fs, bool restart) {
  const FolderIndex& ix = *index;
  const bool in_margin = ix.follow_margin[row].contains(frame);
  if (restart || !pass_steady_follow(s, fs, ix.follow_facts[row], ix.follow_play[row], frame, in_margin, now, tracing))
    position_live_follow(s, folder, ix, row, fs, frame, in_margin, restart, now, resumed);
}

inline void LiveFollowRules::settle_gate_tracking(uint32_t row, FollowState& fs) const {
  const FollowFacts& facts = index->follow_facts[row];
  if (facts.gate) fs.tracked = folder.follows[row].secs > 0 && !facts.random;
}

inline void LiveFollowRules::note_pause_list(uint32_t row, FollowState& fs) const {
  if (fs.gate_pending) return;
  if (fs.at_end) {
    fs.pause_index.reset();
    drop_messages(fs.pause_messages);
    drop_messages(fs.pause_resend_messages);
    return;
  }
  const bool random = index->follow_facts[row].random;
  const bool scrub = fs.scrubbing && fs.tracked && !random;
  const auto layout =
      static_cast<uint8_t>((scrub ? kPauseScrub : 0) | (fs.tracked ? kPauseTracked : 0) | (random ? kPauseRandom : 0));
  if (fs.pause_index != index || fs.pause_lists_row != row || fs.pause_lists_layout != layout) {
    fs.pause_index = index;
    fs.pause_lists_row = row;
    fs.pause_lists_layout = layout;
    fs.pause_lists_written = false;
  }
  fs.pause_frame = frame;
}

void LiveFollowRules::settle_gate_tracking(std::span<const std::pair<uint32_t, FollowState*>> live) const {
  for (auto [row, fs] : live) settle_gate_tracking(row, *fs);
}

void LiveFollowRules::note_pause_lists(std::span<const std::pair<uint32_t, FollowState*>> live) const {
  for (auto [row, fs] : live) note_pause_list(row, *fs);
}

// Everything it calls is inlined (flatten): a follow in step costs a few dozen instructions, and the calls
// between its rules cost as many again.
[[gnu::flatten]] void LiveFollowRules::run_steady(std::span<const std::pair<uint32_t, FollowState*>> live) {
  // One follow's rules touch only its own state: each follow gets all of them in turn, while its state is
  // in the cache, where a whole pass gives every follow one rule after the other.
  for (auto [row, fs] : live) {
    take_facts(row, *fs);
    play(row, *fs, false);
    settle_gate_tracking(row, *fs);
    note_pause_list(row, *fs);
  }
}

}  // namespace ksrn
