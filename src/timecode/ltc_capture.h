#pragma once
// The LTC reader's audio callback: picks the selected channel out of each buffer, decodes it, dates every
// completed frame to its sample, and posts frames (and one "stopped" notice per run of frames) to the
// "ltc-reader" thread. Runs on the audio layer's real-time thread and never waits on the reader.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/audio_backend.h"
#include "timecode/ltc_decoder.h"
#include "util/clock.h"

namespace ksrn {

struct LtcMsg {
  MonoTime sent_at;
  uint64_t sample_index = 0;
  uint32_t hours = 0, minutes = 0, seconds = 0, frames = 0;
  float measured_fps = 0;
  bool drop_frame = false;
  double age_s = 0;      // seconds from the frame's completion to the end of the buffer that carried it
  bool stopped = false;  // the one message that says the LTC stopped (fields repeat the last frame)

  LtcFrame frame() const;
};

// Bounded channel from the capture callback to the reader. Full: the newest frame message is dropped and
// counted, so a stalled reader never makes the audio thread wait or allocate without limit. One place beyond
// the capacity is kept for a "stopped" message, so a stalled reader still learns that the LTC stopped.
class LtcMsgChannel {
 public:
  static constexpr size_t kCapacity = 256;
  bool try_send(const LtcMsg& msg);
  // Frame messages dropped because the channel was full.
  uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
  enum class Received { Message, Timeout, Closed };
  Received receive_until(MonoTime deadline, LtcMsg& out);
  // A message is waiting to be received.
  bool waiting();
  // The sending side is gone (the stream was released).
  void close();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<LtcMsg> queue_;
  bool closed_ = false;
  std::atomic<uint64_t> dropped_{0};
};

// Cells the reader shares with its capture callback and its stream-error callback.
struct LtcReaderCells {
  std::atomic<float> input_level{0};
  std::atomic<uint64_t> last_callback_us{0};  // from reader_start to the latest callback
  std::mutex error_mu;
  std::optional<std::string> stream_error;
};

// The reader's stream-error callback: keeps the latest text.
void on_stream_error(LtcReaderCells& cells, const std::string& text);

class LtcCapture {
 public:
  LtcCapture(std::shared_ptr<LtcMsgChannel> sender, std::shared_ptr<LtcReaderCells> cells, MonoTime reader_start,
             uint16_t channels, size_t channel, float sample_rate);
  ~LtcCapture();
  LtcCapture(const LtcCapture&) = delete;
  LtcCapture& operator=(const LtcCapture&) = delete;

  // One buffer; `now` is the instant the callback runs.
  void on_buffer(const InputBuffer& buffer, MonoTime now);

  const LtcDecoder& decoder() const { return decoder_; }

 private:
  std::shared_ptr<LtcMsgChannel> sender_;
  std::shared_ptr<LtcReaderCells> cells_;
  LtcDecoder decoder_;
  MonoTime reader_start_;
  double period_hint_;
  std::optional<LtcFrame> last_frame_;
  size_t channels_;
  size_t channel_;
  float sample_rate_;
};

}  // namespace ksrn
