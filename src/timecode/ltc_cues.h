#pragma once
// The LTC reader's requests to the cue engine: a step per accepted frame, parking at a stop, releasing
// what runs, the follow timers. Behind an interface so the reader loop is tested without an engine.
#include <cstdint>

#include "cues/engine_state.h"
#include "shell/shell.h"
#include "util/clock.h"

namespace ksrn {

struct LtcCueFrame {
  double position = 0;  // clock frames, compensation included, no offset subtracted
  double speed = 1;     // rate used / label rate
  double fitted = 0;    // the fitted position, used only when `fitted_valid`
  bool fitted_valid = false;
  bool jump = false;
  bool held = false;
};

class LtcCueSteps {
 public:
  virtual ~LtcCueSteps() = default;
  // Requests for the next step: a resume forgets what fired; a settle window after a gap in the frames.
  virtual void request_reset() = 0;
  virtual void settle_until(MonoTime t) = 0;
  virtual void frame(const LtcCueFrame& frame, MonoTime now) = 0;
  // The timecode stopped at `position`: park and pause the running follows (schedule mode "ltc" only).
  virtual void park_at_stop(double position) = 0;
  // Frozen position, unlock, end of the loop: end holds and pause follows.
  virtual void release() = 0;
  virtual bool in_progress() const = 0;
  virtual void follow_timers(MonoTime now) = 0;
};

// The engine driven from LTC, reported as "ltc-cues" with the reader's session.
class EngineLtcCues final : public LtcCueSteps {
 public:
  EngineLtcCues(AppHandle app, uint64_t session) : app_(app), session_(session) {}
  void request_reset() override { state_.resync_pending = true; }
  void settle_until(MonoTime t) override { state_.settle_until = t; }
  void frame(const LtcCueFrame& frame, MonoTime now) override;
  void park_at_stop(double position) override;
  void release() override;
  bool in_progress() const override;
  void follow_timers(MonoTime now) override;

 private:
  void emit_stopped(std::vector<std::string> up, std::vector<std::string> paused);
  AppHandle app_;
  uint64_t session_;
  CueEngineState state_;  // owned by the reader thread alone
};

}  // namespace ksrn
