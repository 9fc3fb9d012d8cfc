/*
 * Records the song's channel, and an LTC channel when one is usable, from a single input stream,
 * places the first recorded frame on the timecode, and lets the onset estimator compare the
 * recording with the stored song around that point. The stream's callback appends to a shared
 * capture while the measuring call polls its length. The stream is destroyed before the buffers
 * are copied out, so the later steps work on a finished recording. Failures come back as the text
 * alternative of the result, and the request parser throws ArgError instead.
 */
#include "timecode/measure.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "project/audio_store.h"
#include "timecode/audio_input.h"
#include "timecode/ltc_position.h"
#include "timecode/snapshot.h"
#include "timecode/song_offset.h"

namespace ksrn {

namespace {

constexpr double kMinSecs = 3, kMaxSecs = 30;
constexpr double kDefaultReachMs = 1500, kMinReachMs = 100, kMaxReachMs = 4000;
constexpr nanoseconds kPoll = milliseconds(20);
// Compared with the RMS of the whole recording; against a full scale of 1 this is about -66 dB.
constexpr double kSilentLevel = 0.0005;
constexpr const char* kLtcStopped = "the LTC stopped during the measurement";
constexpr const char* kNoAudio = "no audio arrived from that input";

// Shared by the stream's callback and the measuring task; each slot behind its own lock.
struct MeasureCapture {
  // The three locks are taken one after another, never nested, so the callback holds each just for
  // one stamp or one append.
  std::mutex song_mu;
  std::vector<float> song;
  std::mutex ltc_mu;
  std::vector<float> ltc;
  std::mutex start_mu;
  CaptureStart start;
};

void on_measure_samples(MeasureCapture& cap, const InputBuffer& b, size_t channels, size_t song_channel,
                        std::optional<size_t> ltc_channel, double rate) {
  {
    std::lock_guard lock(cap.start_mu);
    // `samples` counts all channels together, so it is divided down to frames: 960 samples on 2
    // channels are 480 frames.
    cap.start.add(b, b.samples / std::max<size_t>(channels, 1), rate);
  }
  const auto append = [&](std::mutex& mu, std::vector<float>& into, size_t channel) {
    const auto samples = input_channel(b, channels, channel);
    std::lock_guard lock(mu);
    into.insert(into.end(), samples.begin(), samples.end());
  };
  append(cap.song_mu, cap.song, song_channel);
  if (ltc_channel) append(cap.ltc_mu, cap.ltc, *ltc_channel);
}

}  // namespace

// Fields are read in a fixed order and the first bad one ends the conversion. A missing key and a
// wrong type give different texts, and the type error is rethrown with the field's name in front.
MeasureReq ArgConverter<MeasureReq>::convert(const Json& v) {
  if (!v.is_object()) throw ArgError("invalid type: " + describe_json_value(v) + ", expected struct MeasureReq");
  const auto field = [&v](const char* key) -> const Json& {
    const auto it = v.find(key);
    if (it == v.end()) throw ArgError(std::string("missing field `") + key + "`");
    return *it;
  };
  const auto number = [&](const char* key) {
    const Json& value = field(key);
    try {
      return ArgConverter<double>::convert(value);
    } catch (const ArgError& e) {
      throw ArgError(std::string("field `") + key + "`: " + e.what());
    }
  };
  const auto text = [&](const char* key) {
    const Json& value = field(key);
    try {
      return ArgConverter<std::string>::convert(value);
    } catch (const ArgError& e) {
      throw ArgError(std::string("field `") + key + "`: " + e.what());
    }
  };
  MeasureReq r;
  r.device = text("device");
  r.channel = text("channel");
  r.audio_id = text("audioId");
  r.secs = number("secs");
  r.fps = number("fps");
  r.clip_abs_start = number("clipAbsStart");
  r.audio_offset = number("audioOffset");
  // An explicit null counts as absent, so the default reach applies later; any other value of the
  // wrong type still fails.
  if (v.contains("maxMs") && !v["maxMs"].is_null()) r.max_ms = number("maxMs");
  if (v.contains("ltcChannel") && !v["ltcChannel"].is_null()) r.ltc_channel = text("ltcChannel");
  return r;
}

Json measure_result_json(const MeasureResult& r) {
  Json out = Json::object();
  out["advanceMs"] = json_f64(r.advance_ms);
  out["score"] = json_f64(r.score);
  out["ratio"] = json_f64(r.ratio);
  out["songT"] = json_f64(r.song_t);
  out["level"] = json_f64(r.level);
  out["device"] = r.device;
  out["method"] = r.method;
  return out;
}

// Keeps the earliest bound seen. At 48000 frames per second, a 480-frame buffer delivered at 100
// ms with a 10 ms stamp gives 90 ms. If the next one arrives at 115 ms instead of 110 ms, its
// bound is 115 - 10 - 10 = 95 ms, and 90 ms stays.
void CaptureStart::add(const InputBuffer& b, size_t frames, double rate) {
  // The layer's capture stamp when it is a plausible one, else the buffer's own length before its callback.
  double d = std::chrono::duration<double>(b.callback_at - b.capture_at).count();
  if (!(d > 0 && d < 1)) d = static_cast<double>(frames) / rate;
  const MonoTime bound = b.callback_at - std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(
                                             d + static_cast<double>(frames_before_) / rate));
  if (!start_ || bound < *start_) start_ = bound;
  // Added after the bound is taken, because a buffer is carried back only over the frames before
  // it.
  frames_before_ += frames;
}

std::optional<double> ltc_capture_start_position(const std::vector<float>& ltc, uint32_t rate, double fps) {
  LtcDecoder d(static_cast<float>(std::max<uint32_t>(rate, 1000)));
  const uint32_t f = static_cast<uint32_t>(std::max(std::round(fps), 1.0));
  std::vector<double> estimates;
  // Each frame is carried back by its time in the capture, converted to position frames. With `f`
  // and both frame rates at 25, a frame at sample 96000 of a 48000 Hz capture lies 50 frames in,
  // so a position of 1050 gives an estimate of 1000.
  ltc_decode_all(d, ltc, [&](const LtcFrame& frame) {
    const LtcPosition p = ltc_frame_position(0, frame, f);
    estimates.push_back(p.predicted_position - static_cast<double>(frame.sample_index) / rate *
                                                   (p.rate_used * f / std::max<uint32_t>(p.nominal_fps, 1)));
  });
  if (estimates.size() < 5) return std::nullopt;
  std::sort(estimates.begin(), estimates.end());
  // With an even number of estimates this is the upper of the two middle ones.
  const double median = estimates[estimates.size() / 2];
  const size_t close = std::count_if(estimates.begin(), estimates.end(),
                                     [median](double e) { return std::fabs(e - median) < 0.5; });
  // The 80 % test in whole numbers: 5 estimates need 4 close ones (40 >= 40), and 6 need 5 (50 >=
  // 48).
  if (10 * close >= 8 * estimates.size()) return median;
  return std::nullopt;
}

std::variant<MeasureResult, std::string> measure_ltc_offset(const MeasureReq& req) {
  // Checked before any device is opened, since without a published position the recording could
  // not be placed on the timecode.
  if (!ltc_position_at(system_clock().now())) return std::string("LTC is not running — start the show (LTC ON, timecode playing) first");
  const double secs = std::clamp(req.secs, kMinSecs, kMaxSecs);
  const double reach = std::clamp(req.max_ms.value_or(kDefaultReachMs), kMinReachMs, kMaxReachMs);
  auto chosen = choose_input_device(audio_backend(), req.device);
  if (!chosen) return std::string("no audio input device");
  const std::string name = input_device_name(chosen->device);
  const uint64_t c = channel_index_from_label(req.channel);
  std::optional<uint64_t> l;
  if (req.ltc_channel) l = channel_index_from_label(*req.ltc_channel);
  // Asking for the higher of the two channels gets one configuration that covers both. If that
  // fails, the song's channel is tried alone, so an unusable LTC channel costs only the
  // same-stream method.
  auto checked = check_input_channel(chosen->device, l ? std::max(c, *l) : c);
  if (std::holds_alternative<std::string>(checked)) checked = check_input_channel(chosen->device, c);
  if (auto* err = std::get_if<std::string>(&checked)) return *err;
  const AudioStreamConfig config = std::get<AudioStreamConfig>(checked);
  const uint32_t rate = config.sample_rate;
  std::optional<size_t> ltc_channel;
  // The LTC channel is dropped when it equals the song's channel or lies outside the configuration
  // obtained; the clock position is then used.
  if (l && *l != c && *l < config.channels) ltc_channel = *l;

  if (!capture_format_supported(config.format))
    return std::string("unsupported sample format ") + sample_format_name(config.format);
  const size_t wanted = static_cast<size_t>(std::floor(secs * rate));
  auto cap = std::make_shared<MeasureCapture>();
  // One second of spare room lets buffers that arrive before the next poll normally fit without
  // the callback reallocating.
  cap->song.reserve(wanted + rate);
  if (ltc_channel) cap->ltc.reserve(wanted + rate);
  const size_t channels = std::max<uint16_t>(config.channels, 1);
  auto built = audio_backend().open_input(
      chosen->device, config,
      [cap, channels, c, ltc_channel, rate](const InputBuffer& b) {
        on_measure_samples(*cap, b, channels, c, ltc_channel, rate);
      },
      [](const std::string&) {});  // a failing stream simply delivers fewer samples
  if (auto* err = std::get_if<std::string>(&built)) return "cannot open the input stream: " + *err;
  auto stream = std::move(std::get<std::unique_ptr<AudioStream>>(built));
  if (auto err = stream->start()) return name + ": cannot start capture: " + *err;
  // Three seconds of grace cover a slow start. Reaching the deadline is no error in itself: a
  // shorter recording is still used if it holds at least one second.
  const MonoTime deadline = system_clock().now() + std::chrono::duration_cast<nanoseconds>(
                                                       std::chrono::duration<double>(secs + 3));
  while (system_clock().now() < deadline) {
    {
      std::lock_guard lock(cap->song_mu);
      if (cap->song.size() >= wanted) break;
    }
    system_clock().sleep_for(kPoll);
  }
  stream.reset();  // no callback runs after this

  std::vector<float> song;
  {
    std::lock_guard lock(cap->song_mu);
    song = cap->song;
  }
  std::optional<MonoTime> first;
  {
    std::lock_guard lock(cap->start_mu);
    first = cap->start.at();
  }
  if (!first || song.size() < rate) return std::string(kNoAudio);
  const auto start = ltc_position_at(*first);
  // The reader must know a position for the moment of the first frame and still have one now;
  // otherwise the timecode broke off while recording.
  if (!start || !ltc_position_at(system_clock().now())) return std::string(kLtcStopped);

  const double fps = std::max(req.fps, 1.0);
  double position = start->first;
  std::string method = "clock";
  std::vector<float> ltc;
  {
    std::lock_guard lock(cap->ltc_mu);
    ltc = cap->ltc;
  }
  if (ltc.size() >= rate) {
    // The decoded position replaces the clock's only when the two differ by less than two seconds,
    // 50 frames at 25 fps. Coming from the same samples as the song, it does not depend on when
    // buffers were delivered.
    if (auto q = ltc_capture_start_position(ltc, rate, req.fps); q && std::fabs(*q - position) < 2 * fps) {
      position = *q;
      method = "same-stream";
    }
  }
  double squares = 0;
  for (float x : song) squares += static_cast<double>(x) * x;
  const double level = std::sqrt(squares / static_cast<double>(song.size()));
  if (level < kSilentLevel) return name + " · " + req.channel + ": no sound on this channel";

  const auto data = find_audio_data(req.audio_id);
  // Two levels of absence: an empty outer value is a failure of the store, an empty inner one
  // means the song is not there.
  if (!data) return std::string(kAudioStorePoisoned);
  if (!*data) return std::string("the song is not loaded");
  // Timecode frames become seconds in the song: position 1500, clip start 1000, 25 fps and an
  // offset of 2 give 2 + 500 / 25 = 22.
  const double song_t = req.audio_offset + (position - req.clip_abs_start) / fps;
  // Cuts off what arrived between reaching the wanted length and closing the stream.
  song.resize(std::min(song.size(), wanted));
  auto estimate = estimate_song_offset(song, rate, std::span<const uint8_t>((*data)->data(), (*data)->size()),
                                       song_t, reach);
  if (auto* err = std::get_if<std::string>(&estimate)) return *err;
  const SongOffset& o = std::get<SongOffset>(estimate);
  return MeasureResult{o.advance_ms, o.score, o.ratio, song_t, level, name, method};
}

}  // namespace ksrn
