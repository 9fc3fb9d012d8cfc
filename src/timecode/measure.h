#pragma once
// ltc_measure: records a song's sound from an input channel while LTC runs, places the recording on the
// timecode (by an LTC channel captured in the same stream, else by the reader's published position), and
// asks the onset estimator how far the sound leads or trails the song position.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/command.h"
#include "platform/audio_backend.h"
#include "util/json.h"

namespace ksrn {

struct MeasureReq {
  std::string device;
  std::string channel;
  std::string audio_id;
  double secs = 0;
  double fps = 0;
  double clip_abs_start = 0;
  double audio_offset = 0;
  std::optional<double> max_ms;
  std::optional<std::string> ltc_channel;
};

template <>
struct ArgConverter<MeasureReq> {
  static MeasureReq convert(const Json& v);
};

// When the first frame of a capture was taken, bounded by every buffer so far: a buffer cannot be delivered
// before its frames were captured, so each one's stamp, carried back over the frames before it, lies at or
// after the capture's start, and a buffer delivered late (a busy machine) loosens only its own bound.
class CaptureStart {
 public:
  // `frames`: the buffer's frames (samples of one channel); `rate`: frames per second.
  void add(const InputBuffer& b, size_t frames, double rate);
  std::optional<MonoTime> at() const { return start_; }

 private:
  uint64_t frames_before_ = 0;
  std::optional<MonoTime> start_;
};

struct MeasureResult {
  double advance_ms = 0, score = 0, ratio = 0, song_t = 0, level = 0;
  std::string device;
  std::string method;  // "same-stream" or "clock"
};

Json measure_result_json(const MeasureResult& r);

std::variant<MeasureResult, std::string> measure_ltc_offset(const MeasureReq& req);

// The timecode position at the first captured LTC sample: the median of the frames' own positions carried
// back to it, when at least 5 frames agree to within half a frame for 80 % of them.
std::optional<double> ltc_capture_start_position(const std::vector<float>& ltc, uint32_t rate, double fps);

}  // namespace ksrn
