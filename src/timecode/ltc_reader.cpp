/*
 * Runs the LTC reader on a detached thread while the starting call waits for a single answer about
 * the input. A start stops the current reader, puts a new handle in the slot and spawns the
 * thread, which waits for the previous reader's release, opens the stream, answers and then feeds
 * captured messages to the loop. The handle's stop flag ends that loop, and its release mark lets
 * the next reader open a device. Reply, handle, channel and cells are held by shared pointers
 * because either side may finish first.
 */
#include "timecode/ltc_reader.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <utility>

#include "timecode/audio_input.h"
#include "timecode/ltc_capture.h"
#include "timecode/ltc_cues.h"
#include "timecode/ltc_reader_loop.h"
#include "timecode/reader_slot.h"
#include "timecode/snapshot.h"
#include "util/thread_name.h"
#include "util/thread_priority.h"

namespace ksrn {

namespace {

constexpr auto kOpenWait = std::chrono::seconds(6);
// Bounds how long the thread sleeps without messages, so the stop flag and the loop's timers are
// still looked at about every 20 ms.
constexpr nanoseconds kReceiveWait = milliseconds(20);
constexpr uint32_t kDefaultFps = 30, kMaxFps = 120;
constexpr double kMaxCompMs = 5000;

// A missing or null key leaves `into` at its default; a value of the wrong type throws with the
// field's name put in front of the reason.
template <class T>
void take(const Json& obj, const char* key, T& into) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return;
  try {
    into = ArgConverter<T>::convert(*it);
  } catch (const ArgError& e) {
    throw ArgError(std::string("field `") + key + "`: " + e.what());
  }
}

// The thread's one answer to the start task; an answer after the task stopped waiting is dropped.
struct OpenReply {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<std::variant<LtcOpenInfo, std::string>> answer;
  bool thread_done = false;
  // The first answer wins. On a timeout the starter stores an empty string itself, so whatever the
  // thread sends later is discarded.
  void send(std::variant<LtcOpenInfo, std::string> a) {
    {
      std::lock_guard lock(mu);
      if (!answer) answer = std::move(a);
    }
    cv.notify_all();
  }
  // Lets the starter's wait end once the thread has finished, whether or not it answered.
  void done() {
    {
      std::lock_guard lock(mu);
      thread_done = true;
    }
    cv.notify_all();
  }
};

void ltc_reader_thread(LtcConfig cfg, uint64_t session, std::shared_ptr<LtcReaderHandle> handle,
                       std::shared_ptr<LtcReaderHandle> previous, std::shared_ptr<OpenReply> reply, AppHandle app) {
  // The device is chosen only once the previous reader has closed its stream: on an interface that captures
  // for one stream at a time, the previous capture would make it look busy and the choice fall back elsewhere.
  if (previous && !previous->wait_released(handle->stop))
    return reply->send(std::string("the LTC reader was stopped before its input opened"));
  // 0 selects 30 and 240 is held to 120.
  const uint32_t fps = cfg.frames == 0 ? kDefaultFps : std::min(cfg.frames, kMaxFps);
  // Zero-based from here on; the reply adds one again.
  const uint64_t index = channel_index_from_label(cfg.channel);
  auto chosen = choose_input_device(audio_backend(), cfg.audio_input);
  if (!chosen) return reply->send(std::string("no audio input device found"));
  const std::string name = input_device_name(chosen->device);
  auto checked = check_input_channel(chosen->device, index);
  if (auto* err = std::get_if<std::string>(&checked)) return reply->send(name + ": " + *err);
  const AudioStreamConfig config = std::get<AudioStreamConfig>(checked);
  if (!capture_format_supported(config.format))
    return reply->send(std::string("unsupported sample format ") + sample_format_name(config.format));

  auto channel = std::make_shared<LtcMsgChannel>();
  auto cells = std::make_shared<LtcReaderCells>();
  // One time origin for both the capture and the loop: the loop compares its own time since this
  // point with the capture's last callback time to tell a late audio layer from missing timecode.
  const MonoTime reader_start = system_clock().now();
  const uint32_t rate = std::max<uint32_t>(config.sample_rate, 1);
  auto capture = std::make_shared<LtcCapture>(channel, cells, reader_start, config.channels, index,
                                              static_cast<float>(std::max<uint32_t>(config.sample_rate, 1000)));
  // The callbacks hold their own references to the capture and the cells, which therefore live as
  // long as the stream can call them.
  auto built = audio_backend().open_input(
      chosen->device, config, [capture](const InputBuffer& b) { capture->on_buffer(b, system_clock().now()); },
      [cells](const std::string& e) { on_stream_error(*cells, e); });
  if (auto* err = std::get_if<std::string>(&built)) return reply->send("cannot open the input stream: " + *err);
  auto stream = std::move(std::get<std::unique_ptr<AudioStream>>(built));
  if (auto err = stream->start()) return reply->send(name + ": cannot start capture: " + *err);
  // Sent only after `start()` succeeded, so a successful answer means that capture has been
  // started, not that timecode has been found.
  reply->send(LtcOpenInfo{session, name, cfg.audio_input, chosen->fallback, config.channels,
                          static_cast<uint16_t>(std::min<uint64_t>(index + 1, UINT16_MAX)), config.sample_rate});

  // Stays false until the loop accepts its first frame.
  LTC_ACTIVE.store(false);
  EngineLtcCues cues(app, session);
  LtcReaderLoop loop(system_clock(), app, session, fps, rate, cells, reader_start, cues);
  bool closed = false;
  while (!handle->stop.load(std::memory_order_acquire) && !closed) {
    LtcMsg msg;
    switch (channel->receive_until(system_clock().now() + kReceiveWait, msg)) {
      case LtcMsgChannel::Received::Message: loop.on_message(msg); break;
      // `continue` goes to the loop condition and so skips `tail`; a timeout, in contrast, falls
      // through to it, because dropouts are noticed when no message comes.
      case LtcMsgChannel::Received::Closed: closed = true; continue;
      case LtcMsgChannel::Received::Timeout: break;
    }
    loop.tail(*channel);
  }
  stream.reset();  // capture stops; no callback runs after this
  // Clears the published state and emits a last unlocked status. This happens before the handle is
  // marked released, so a successor waiting for that mark has not yet begun its own session.
  loop.end();
  if (const uint64_t dropped = channel->dropped())
    std::fprintf(stderr, "[ltc] session %llu: %llu frame messages dropped while the reader stalled\n",
                 static_cast<unsigned long long>(session), static_cast<unsigned long long>(dropped));
}

}  // namespace

// Keys that are not listed are ignored, and an empty object gives the defaults of LtcConfig.
LtcConfig ArgConverter<LtcConfig>::convert(const Json& v) {
  if (!v.is_object()) throw ArgError("invalid type: " + describe_json_value(v) + ", expected struct LtcConfig");
  LtcConfig c;
  take(v, "audio_output", c.audio_output);
  take(v, "audio_input", c.audio_input);
  take(v, "channel", c.channel);
  take(v, "frames", c.frames);
  take(v, "multitrack_enable", c.multitrack_enable);
  take(v, "osc_input_port", c.osc_input_port);
  take(v, "osc_output_port", c.osc_output_port);
  take(v, "osc_output_ip", c.osc_output_ip);
  return c;
}

// `device` is the input that was opened and `requestedDevice` the configured text, so the two can
// differ after a fallback.
Json ltc_open_info_json(const LtcOpenInfo& info) {
  Json out = Json::object();
  out["session"] = info.session;
  out["device"] = info.device;
  out["requestedDevice"] = info.requested_device;
  out["fallbackToDefault"] = info.fallback_to_default;
  out["channels"] = info.channels;
  out["channel"] = info.channel;
  out["sampleRate"] = info.sample_rate;
  return out;
}

namespace {

// A failed start ends its reader and empties the slot, so the internal clock goes on firing cues; the slot
// is left alone when a newer start has already put its own reader there.
void abandon(const std::shared_ptr<LtcReaderHandle>& handle) {
  handle->stop.store(true);
  LTC_READER.take_if(handle);
}

}  // namespace

void stop_ltc_reader() {
  // The thread sees the flag on its next pass and clears the same state again in `loop.end()`.
  if (auto handle = LTC_READER.take()) handle->stop.store(true);
  publish_ltc_state(std::nullopt);
  LTC_ACTIVE.store(false);
}

std::variant<LtcOpenInfo, std::string> start_ltc_reader(const LtcConfig& cfg, const AppHandle& app) {
  stop_ltc_reader();
  // Every start takes a new number, even one that fails later; the events carry it, so listeners
  // can tell the sessions apart.
  const uint64_t session = LTC_SESSION.fetch_add(1) + 1;
  auto handle = std::make_shared<LtcReaderHandle>();
  // The newest reader before this one, whether it still holds the slot or its start was given up: either way
  // it was told to stop, and its thread may still hold its stream.
  std::shared_ptr<LtcReaderHandle> previous;
  {
    static std::mutex newest_mu;
    static std::shared_ptr<LtcReaderHandle> newest;
    // Makes the exchange one step, so two starts at the same time cannot get the same predecessor.
    std::lock_guard lock(newest_mu);
    previous = std::exchange(newest, handle);
  }
  // In the slot before the thread exists, so a stop that arrives while the device is opening still
  // reaches this reader.
  LTC_READER.put(handle);
  auto reply = std::make_shared<OpenReply>();
  // Taken before the spawn: waiting for the previous reader and opening the device share the same
  // 6 s.
  const MonoTime deadline = system_clock().now() + kOpenWait;
  try {
    spawn_named("ltc-reader", [cfg, session, handle, previous, reply, app] {
      raise_thread_priority();
      ltc_reader_thread(cfg, session, handle, previous, reply, app);
      // Marked after the thread function has returned, when its stream is destroyed on every path,
      // early returns included.
      handle->mark_released();
      reply->done();
    }).detach();
  } catch (const std::system_error& e) {
    abandon(handle);
    // No thread will ever do this for the handle, and the next start would otherwise wait on it.
    handle->mark_released();
    return std::string("cannot start LTC thread: ") + e.what();
  }
  std::unique_lock lock(reply->mu);
  reply->cv.wait_until(lock, deadline, [&] { return reply->answer.has_value() || reply->thread_done; });
  if (reply->answer && std::holds_alternative<LtcOpenInfo>(*reply->answer)) return std::get<LtcOpenInfo>(*reply->answer);
  // Reached on an error answer or a timeout. A reader that opens its stream after the deadline
  // finds the stop flag set, skips its loop and closes the stream.
  abandon(handle);
  if (reply->answer) return std::get<std::string>(*reply->answer);
  reply->answer = std::string();  // drops a late answer
  return std::string("the audio input did not open within 6 s");
}

void set_ltc_compensation(double ms) {
  // NaN would pass through `clamp` unchanged, so the finite test comes first.
  const double clamped = std::isfinite(ms) ? std::clamp(ms, -kMaxCompMs, kMaxCompMs) : 0.0;
  // 40 ms is stored as 40000; the loop turns that into seconds times its clock rate, one frame at
  // 25.
  LTC_COMP_US.store(static_cast<int64_t>(std::llround(clamped * 1000.0)));
}

}  // namespace ksrn
