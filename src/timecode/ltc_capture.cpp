#include "timecode/ltc_capture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "timecode/audio_input.h"
#include "timecode/scope.h"

namespace ksrn {

namespace {

// A host-reported capture delay is trusted only when it is below this and covers the buffer.
constexpr double kMaxHostDelay = 1.0;
constexpr double kHostDelaySlack = 0.0005;
// Without a frame to measure from, the bit period of 25 frames per second (2000 bits per second).
constexpr double kDefaultBitRate = 2000.0;
// The LTC counts as stopped after three bit periods without an edge.
constexpr double kStopPeriods = 3.0;
// Samples converted per decoder call: small enough for the audio thread's stack.
constexpr size_t kChunk = 256;

}  // namespace

LtcFrame LtcMsg::frame() const {
  LtcFrame f;
  f.sample_index = sample_index;
  f.hours = hours, f.minutes = minutes, f.seconds = seconds, f.frames = frames;
  f.measured_fps = measured_fps;
  f.drop_frame = drop_frame;
  return f;
}

bool LtcMsgChannel::try_send(const LtcMsg& msg) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    if (queue_.size() >= kCapacity + (msg.stopped ? 1 : 0)) {
      if (!msg.stopped) dropped_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    queue_.push_back(msg);
  }
  cv_.notify_one();
  return true;
}

LtcMsgChannel::Received LtcMsgChannel::receive_until(MonoTime deadline, LtcMsg& out) {
  std::unique_lock lock(mu_);
  cv_.wait_until(lock, deadline, [this] { return !queue_.empty() || closed_; });
  if (!queue_.empty()) {
    out = queue_.front();
    queue_.pop_front();
    return Received::Message;
  }
  return closed_ ? Received::Closed : Received::Timeout;
}

bool LtcMsgChannel::waiting() {
  std::lock_guard lock(mu_);
  return !queue_.empty();
}

void LtcMsgChannel::close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

void on_stream_error(LtcReaderCells& cells, const std::string& text) {
  std::lock_guard lock(cells.error_mu);
  cells.stream_error = text;
}

LtcCapture::LtcCapture(std::shared_ptr<LtcMsgChannel> sender, std::shared_ptr<LtcReaderCells> cells,
                       MonoTime reader_start, uint16_t channels, size_t channel, float sample_rate)
    : sender_(std::move(sender)), cells_(std::move(cells)), decoder_(sample_rate), reader_start_(reader_start),
      period_hint_(sample_rate / kDefaultBitRate), channels_(std::max<uint16_t>(channels, 1)), channel_(channel),
      sample_rate_(sample_rate) {}

LtcCapture::~LtcCapture() { sender_->close(); }

void LtcCapture::on_buffer(const InputBuffer& buffer, MonoTime now) {
  const auto since_start = now > reader_start_ ? now - reader_start_ : nanoseconds(0);
  cells_->last_callback_us.store(std::chrono::duration_cast<std::chrono::microseconds>(since_start).count(),
                                 std::memory_order_relaxed);

  const size_t c = channels_;
  const size_t n = buffer.samples;
  const double frames_in_buffer = static_cast<double>(n / c);
  const double sr = sample_rate_;
  std::optional<double> host_delay;
  if (buffer.capture_at <= buffer.callback_at) {
    const double d = std::chrono::duration<double>(buffer.callback_at - buffer.capture_at).count();
    if (d < kMaxHostDelay && d + kHostDelaySlack >= frames_in_buffer / sr) host_delay = d;
  }
  // A frame's age comes from its position in the buffer, not from a clock read when it completed.
  const auto age_of = [&](double k) {
    return host_delay ? std::max(*host_delay - k / sr, 0.0) : std::max(frames_in_buffer - k, 0.0) / sr;
  };
  const uint64_t s0 = decoder_.sample_counter;
  // The message for a frame, dated `k` samples into this buffer.
  const auto message = [&](const LtcFrame& f, double k) {
    LtcMsg m;
    m.sent_at = now;
    m.sample_index = f.sample_index;
    m.hours = f.hours, m.minutes = f.minutes, m.seconds = f.seconds, m.frames = f.frames;
    m.measured_fps = f.measured_fps;
    m.drop_frame = f.drop_frame;
    m.age_s = age_of(k);
    return m;
  };

  // The channel goes through the decoder a chunk at a time, converted into a buffer on the stack: the
  // callback never allocates and the decoder runs its block loop. The block stops on each frame and, while a
  // frame is out, on the sample where the LTC counts as stopped.
  std::array<float, kChunk> chunk;
  const size_t frames = input_frames(buffer, c);
  for (size_t first = 0; first < frames;) {
    const size_t got = input_channel_into(buffer, c, channel_, first, chunk);
    first += got;
    for (std::span<const float> rest(chunk.data(), got); !rest.empty();) {
      const LtcQuietWatch watch{kStopPeriods, period_hint_};
      const LtcBlockEnd end = ltc_decode_block(decoder_, rest, last_frame_ ? &watch : nullptr);
      rest = rest.subspan(end.consumed);
      if (const auto& f = end.frame) {
        sender_->try_send(message(*f, static_cast<double>(f->sample_index - s0)));
        period_hint_ = f->measured_fps > 1 ? sr / (static_cast<double>(f->measured_fps) * 80) : sr / kDefaultBitRate;
        last_frame_ = *f;
      } else if (end.quiet) {
        LtcMsg m = message(*last_frame_, static_cast<double>(decoder_.sample_counter - s0));
        m.stopped = true;
        last_frame_.reset();
        sender_->try_send(m);
      }
    }
  }
  cells_->input_level.store(decoder_.envelope, std::memory_order_relaxed);
  if (SCOPE_CAPTURE.load(std::memory_order_relaxed))
    on_input_samples(input_channel(buffer, c, channel_), static_cast<uint32_t>(sr), now, ScopeFeed::Reader);
}

}  // namespace ksrn
