#pragma once
// The "ltc-reader" loop: decides which decoded frames belong to a continuous timecode (continuous, held,
// resume, or a jump confirmed by a second consistent frame), turns each accepted frame into a position,
// publishes it, drives the cues, and notices when the timecode stops or drops out.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "shell/shell.h"
#include "timecode/ltc_capture.h"
#include "timecode/ltc_cues.h"
#include "util/clock.h"

namespace ksrn {

class LtcReaderLoop {
 public:
  LtcReaderLoop(Clock& clock, AppHandle app, uint64_t session, uint32_t clock_fps, uint32_t sample_rate,
                std::shared_ptr<LtcReaderCells> cells, MonoTime reader_start, LtcCueSteps& cues);

  // A message from the capture (a frame, or the notice that the LTC stopped).
  void on_message(const LtcMsg& msg);
  // The checks of every pass: dropout, follow timers, frozen position, unlock, status. Those judged by the
  // time since the last frame wait while `channel` still holds a message for this loop.
  void tail(LtcMsgChannel& channel);
  // The loop ends (the stream is already released): clears the published state, releases the cues,
  // emits the final "ltc-status".
  void end();

  bool locked() const { return locked_; }

 private:
  struct Mark {
    uint64_t sample_index;
    uint64_t count;
  };
  void accept(const LtcMsg& msg, const struct LtcPosition& p, bool jump, bool resume, MonoTime now,
              std::optional<nanoseconds> since_previous);
  void emit_stop(double position);
  void emit_status();
  bool continues(const Mark& from, const LtcMsg& msg, uint64_t count, double rate) const;

  Clock& clock_;
  AppHandle app_;
  uint64_t session_;
  uint32_t fps_;
  double rate_;
  std::shared_ptr<LtcReaderCells> cells_;
  MonoTime reader_start_;
  LtcCueSteps& cues_;
  MonoTime loop_start_;

  bool locked_ = false;
  bool synced_ = false;
  Mark reference_{0, 0};
  std::optional<Mark> candidate_;
  std::optional<uint64_t> last_count_;
  MonoTime last_change_at_;
  std::optional<MonoTime> last_receipt_at_;
  bool stop_emitted_ = false;
  double stop_pos_ = 0;
  float measured_fps_ = 0;
  std::deque<std::pair<double, double>> history_;  // (seconds since loop start, position)
  std::optional<std::string> last_error_;
  MonoTime status_due_from_;
};

// The stop handling: park the follows (mode "ltc"), freeze the published state at the stop position less
// its offset, emit "ltc-stop".
void emit_ltc_stop(const AppHandle& app, uint64_t session, LtcCueSteps& cues, bool had_frame, double stop_pos,
                   MonoTime now);

}  // namespace ksrn
