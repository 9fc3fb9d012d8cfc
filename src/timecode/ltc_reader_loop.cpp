#include "timecode/ltc_reader_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cues/engine.h"
#include "cues/follow_trace.h"
#include "cues/installed.h"
#include "timecode/clock.h"
#include "timecode/ltc_position.h"
#include "timecode/reader_slot.h"
#include "timecode/snapshot.h"

namespace ksrn {

namespace {

// Continuity: a frame may be off what the elapsed samples predict by 1 % plus a little more than a frame.
constexpr double kDriftShare = 0.01;
constexpr double kDriftFrames = 1.25;
// A restart within -2..4 frames after at least this pause is a resume, not a jump.
constexpr double kResumeMinPause = 0.2;
constexpr int64_t kResumeBack = -2, kResumeAhead = 4;
// The fit of recent positions: at most 16, none older than 0.6 s, broken by a 0.25 s gap or a step back.
constexpr size_t kHistoryMax = 16;
constexpr double kHistoryAge = 0.6, kHistoryGap = 0.25, kHistoryBack = 0.5;
constexpr size_t kFitMin = 6;
constexpr double kFitSpan = 0.15, kFitTrust = 0.75;
// More than 2.2 frame periods without a message: the follows get 0.7 s to settle.
constexpr double kSettleGapFrames = 2.2;
constexpr nanoseconds kSettle = milliseconds(700);
// Dropout, unlock and frozen-position limits; a capture whose callback has not run for 100 ms gets 250 ms
// more before either (the audio layer itself is late, not the timecode).
constexpr nanoseconds kDropout = milliseconds(150);
constexpr nanoseconds kUnlock = milliseconds(300);
constexpr nanoseconds kFrozen = milliseconds(300);
constexpr uint64_t kStallUs = 100000;
constexpr nanoseconds kStallAllowance = milliseconds(250);
constexpr double kUnlockExtrapolation = 0.4;
constexpr nanoseconds kStatusPeriod = milliseconds(250);

double seconds(nanoseconds d) { return std::chrono::duration<double>(d).count(); }

nanoseconds non_negative(MonoTime from, MonoTime to) { return to > from ? to - from : nanoseconds(0); }

Json json_float(float v) { return json_f32(v); }

}  // namespace

LtcReaderLoop::LtcReaderLoop(Clock& clock, AppHandle app, uint64_t session, uint32_t clock_fps, uint32_t sample_rate,
                             std::shared_ptr<LtcReaderCells> cells, MonoTime reader_start, LtcCueSteps& cues)
    : clock_(clock), app_(app), session_(session), fps_(std::clamp<uint32_t>(clock_fps, 1, 120)),
      rate_(std::max<uint32_t>(sample_rate, 1)), cells_(std::move(cells)), reader_start_(reader_start),
      cues_(cues), loop_start_(clock.now()), last_change_at_(loop_start_),
      status_due_from_(loop_start_ - std::chrono::seconds(1)) {}

bool LtcReaderLoop::continues(const Mark& from, const LtcMsg& msg, uint64_t count, double rate) const {
  if (msg.sample_index < from.sample_index) return false;
  const double expected = static_cast<double>(msg.sample_index - from.sample_index) / rate_ * rate;
  return std::fabs(static_cast<double>(count) - (static_cast<double>(from.count) + expected)) <=
         kDriftShare * expected + kDriftFrames;
}

void LtcReaderLoop::on_message(const LtcMsg& msg) {
  const MonoTime now = clock_.now();
  if (msg.stopped) {
    if (locked_ && !stop_emitted_) {
      emit_stop(stop_pos_);
      stop_emitted_ = true;
    }
    return;
  }
  measured_fps_ = msg.measured_fps;
  std::optional<nanoseconds> since_previous;
  if (last_receipt_at_) since_previous = non_negative(*last_receipt_at_, now);
  last_receipt_at_ = now;
  const double age = msg.age_s + seconds(non_negative(msg.sent_at, now));
  const LtcPosition p = ltc_frame_position(age, msg.frame(), fps_);
  const uint64_t count = p.frame_count;

  bool resume = false, jump = false;
  if (synced_ && count == reference_.count) {
    candidate_.reset();
  } else if (synced_ && msg.sample_index >= reference_.sample_index && continues(reference_, msg, count, p.rate_used)) {
    reference_ = {msg.sample_index, count};
    candidate_.reset();
  } else if (synced_ && msg.sample_index >= reference_.sample_index &&
             static_cast<double>(msg.sample_index - reference_.sample_index) / rate_ >= kResumeMinPause &&
             static_cast<int64_t>(count - reference_.count) >= kResumeBack &&
             static_cast<int64_t>(count - reference_.count) <= kResumeAhead) {
    resume = true;
    reference_ = {msg.sample_index, count};
    candidate_.reset();
  } else {
    // Discontinuous: a new place needs a second frame that agrees with the first.
    const bool confirms = candidate_ && (count == candidate_->count || continues(*candidate_, msg, count, p.rate_used));
    if (!confirms) {
      candidate_ = Mark{msg.sample_index, count};
      return;
    }
    jump = synced_;
    synced_ = true;
    reference_ = {msg.sample_index, count};
    candidate_.reset();
  }
  accept(msg, p, jump, resume, now, since_previous);
}

void LtcReaderLoop::accept(const LtcMsg& msg, const LtcPosition& p, bool jump, bool resume, MonoTime now,
                           std::optional<nanoseconds> since_previous) {
  const uint64_t count = p.frame_count;
  const double l = p.nominal_fps;
  const double comp = static_cast<double>(LTC_COMP_US.load(std::memory_order_relaxed)) / 1000.0 / 1000.0 * fps_;
  const uint64_t label = (uint64_t{msg.hours} * 3600 + uint64_t{msg.minutes} * 60 + msg.seconds) * p.nominal_fps +
                         msg.frames;
  const bool held = !jump && !resume && last_count_ && count == *last_count_;

  double position;
  if (held) {
    // A repeated frame stands where its label says; extrapolating would run ahead of a paused source.
    position = std::max(0.0, comp + fps_ * static_cast<double>(label) / l);
    stop_pos_ = position;
  } else {
    position = std::max(0.0, p.predicted_position + comp);
    stop_pos_ = std::max(0.0, comp + fps_ * static_cast<double>(ltc_next_label_count(msg.frame(), p.nominal_fps)) / l);
  }

  if (resume) cues_.request_reset();
  if (!jump && !resume && locked_ && !stop_emitted_ && since_previous &&
      seconds(*since_previous) > kSettleGapFrames / l)
    cues_.settle_until(now + kSettle);

  if (!last_count_ || count != *last_count_) {
    last_count_ = count;
    last_change_at_ = now;
  }

  const double t = seconds(non_negative(loop_start_, now));
  if (jump || resume || held || (!history_.empty() && history_.back().first < t - kHistoryGap) ||
      (!history_.empty() && position < history_.back().second - kHistoryBack))
    history_.clear();
  if (!held) history_.emplace_back(t, position);
  while (history_.size() > kHistoryMax) history_.pop_front();
  while (!history_.empty() && history_.front().first < t - kHistoryAge) history_.pop_front();
  double fitted = 0;
  bool fitted_valid = false;
  const size_t n = history_.size();
  if (n >= kFitMin && history_.back().first - history_.front().first >= kFitSpan) {
    double mt = 0, mp = 0;
    for (const auto& [ti, pi] : history_) mt += ti, mp += pi;
    mt /= static_cast<double>(n), mp /= static_cast<double>(n);
    double sxx = 0, sxy = 0;
    for (const auto& [ti, pi] : history_) sxx += (ti - mt) * (ti - mt), sxy += (ti - mt) * (pi - mp);
    if (sxx > 0) {
      fitted = mp + (t - mt) * sxy / sxx;
      fitted_valid = std::fabs(fitted - position) < kFitTrust;
    }
  }

  follow_trace([&] {
    // The fit to the thousandth when it is valid: "Some(1234.567)", else "None".
    char smooth[48] = "None";
    if (fitted_valid) std::snprintf(smooth, sizeof smooth, "Some(%.3f)", fitted);
    const auto yes = [](bool b) { return b ? "true" : "false"; };
    char line[192];
    std::snprintf(line, sizeof line, "L pos=%.3f age=%.4f q=%.4f sm=%s rep=%s jump=%s res=%s n=%zu", position,
                  msg.age_s, seconds(now - msg.sent_at), smooth, yes(held), yes(jump), yes(resume), n);
    return std::string(line);
  });

  // Publish: the offset is the playing folder's own, else the global one.
  LtcState state;
  state.offset = LTC_OFFSET_FRAMES.load(std::memory_order_relaxed);
  if (const ScheduleRef schedule = current_schedule()) {
    if (const SchedFolder* folder = pick_folder_for_frame(*schedule, static_cast<int64_t>(std::floor(position)))) {
      state.folder = folder->id;
      state.offset = std::max<int64_t>(folder->offset, 0);
    }
  }
  state.at = now;
  state.pos = position - static_cast<double>(state.offset);
  state.comp_frames = comp;
  state.fps = fps_;
  state.running = true;
  state.drop = msg.drop_frame;
  publish_ltc_state(state);
  if (!locked_) {
    LTC_ACTIVE.store(true);
    status_due_from_ = now - std::chrono::seconds(1);
  }

  LtcCueFrame cue;
  cue.position = position;
  cue.speed = p.rate_used / l;
  cue.fitted = fitted;
  cue.fitted_valid = fitted_valid;
  cue.jump = jump;
  cue.held = held;
  cues_.frame(cue, now);

  Json ev = Json::object();
  ev["session"] = session_;
  ev["h"] = msg.hours;
  ev["m"] = msg.minutes;
  ev["s"] = msg.seconds;
  ev["f"] = msg.frames;
  ev["drop"] = msg.drop_frame;
  ev["frames"] = label;
  ev["pos"] = json_f64(position);
  ev["measuredFps"] = json_float(msg.measured_fps);
  ev["jump"] = jump;
  ev["resume"] = resume;
  ev["held"] = held;
  app_.emit("ltc-frame", ev);
  stop_emitted_ = false;
  locked_ = true;
}

void LtcReaderLoop::emit_stop(double position) {
  emit_ltc_stop(app_, session_, cues_, true, position, clock_.now());
}

void LtcReaderLoop::emit_status() {
  Json ev = Json::object();
  ev["session"] = session_;
  ev["locked"] = locked_;
  ev["level"] = json_float(cells_->input_level.load(std::memory_order_relaxed));
  ev["measuredFps"] = json_float(measured_fps_);
  ev["error"] = last_error_ ? Json(*last_error_) : Json(nullptr);
  app_.emit("ltc-status", ev);
}

void LtcReaderLoop::tail(LtcMsgChannel& channel) {
  const MonoTime now = clock_.now();
  // Asked after reading the time: with a message waiting, the timecode did not go quiet, and the time since
  // the last frame handled is this thread's own lateness (held off the processor on a busy machine). The
  // next pass handles the message; until then nothing is judged by the time since the last frame.
  const bool behind = channel.waiting();
  const uint64_t since_start_us =
      std::chrono::duration_cast<std::chrono::microseconds>(non_negative(reader_start_, now)).count();
  const bool stalled = since_start_us > cells_->last_callback_us.load(std::memory_order_relaxed) + kStallUs;
  const nanoseconds extra = stalled ? kStallAllowance : nanoseconds(0);
  const nanoseconds quiet = last_receipt_at_ ? non_negative(*last_receipt_at_, now) : nanoseconds(0);

  if (locked_ && !behind && !stop_emitted_ && last_receipt_at_ && quiet > kDropout + extra) {
    emit_stop(stop_pos_);
    stop_emitted_ = true;
  }
  cues_.follow_timers(now);
  if (locked_ && !behind) {
    // Timecode frozen on one frame without a stop being noticed: holds and follows must not run on.
    if (cues_.in_progress() && now - last_change_at_ > kFrozen) cues_.release();
    if (last_receipt_at_ && quiet > kUnlock + extra) {
      LTC_ACTIVE.store(false);
      status_due_from_ = now - std::chrono::seconds(1);
      if (auto st = read_ltc_state()) {
        double pos = st->pos;
        if (st->running) pos += std::min(seconds(non_negative(st->at, now)), kUnlockExtrapolation) * st->fps;
        freeze_ltc_state(pos, now);
      }
      cues_.release();
      locked_ = false;
    }
  }
  std::optional<std::string> error;
  {
    std::lock_guard lock(cells_->error_mu);
    error = cells_->stream_error;
  }
  if (error != last_error_) {
    last_error_ = error;
    status_due_from_ = now - std::chrono::seconds(1);
  }
  if (now - status_due_from_ >= kStatusPeriod) {
    status_due_from_ = now;
    emit_status();
  }
}

void LtcReaderLoop::end() {
  publish_ltc_state(std::nullopt);
  cues_.release();
  LTC_ACTIVE.store(false);
  locked_ = false;
  Json ev = Json::object();
  ev["session"] = session_;
  ev["locked"] = false;
  ev["level"] = 0;
  ev["measuredFps"] = 0;
  ev["error"] = nullptr;
  app_.emit("ltc-status", ev);
}

void emit_ltc_stop(const AppHandle& app, uint64_t session, LtcCueSteps& cues, bool had_frame, double stop_pos,
                   MonoTime now) {
  if (!had_frame) return;
  cues.park_at_stop(stop_pos);
  if (auto st = read_ltc_state()) freeze_ltc_state(stop_pos - static_cast<double>(st->offset), now);
  Json ev = Json::object();
  ev["session"] = session;
  ev["pos"] = json_f64(stop_pos);
  app.emit("ltc-stop", ev);
}

}  // namespace ksrn
