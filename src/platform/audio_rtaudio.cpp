// The audio layer over RtAudio 5 (ALSA). Every stream gets its own RtAudio object; the library converts
// whatever the card delivers to 32-bit floats, so streams always deliver F32.
#include <alsa/asoundlib.h>
#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/audio_backend.h"
#include "platform/rtaudio_errors.h"

namespace ksrn {

namespace {

// Decides whether a library message is worth reporting to a stream's owner. Debug warnings never
// are and real errors always are; a plain warning passes only if it names callbackEvent and
// contains one of the listed phrases.
bool reaches_stream(RtAudioError::Type type, std::string_view text) {
  if (type == RtAudioError::DEBUG_WARNING) return false;
  if (type != RtAudioError::WARNING) return true;
  // The capture loop's texts for a read that failed and a device it could not bring back.
  constexpr std::array kStreamEnding = {std::string_view("audio read error"), std::string_view("current state is"),
                                        std::string_view("error preparing device")};
  if (text.find("callbackEvent") == std::string_view::npos) return false;
  for (const auto phrase : kStreamEnding)
    if (text.find(phrase) != std::string_view::npos) return true;
  return false;
}

// RtAudio's error callback is a plain function without context: each open stream is given a function of its
// own from a fixed set, so an error reaches the handler of the stream it belongs to and no other.
constexpr size_t kErrorSlots = 32;
// Guards slot_handlers, and is held while a handler runs. Handlers of different streams therefore
// run one at a time, and a handler must not create or destroy a StreamErrorSink, which would lock
// this mutex again.
std::mutex slots_mu;
// A null entry is a free slot; any other entry points at the callback inside a living
// StreamErrorSink.
std::array<const StreamErrorCallback*, kErrorSlots> slot_handlers{};

// One instantiation per slot: the index is compiled into the function, which stands in for the
// missing context argument.
template <size_t I>
void report_to_slot(RtAudioError::Type type, const std::string& text) {
  if (!reaches_stream(type, text)) return;
  std::lock_guard lock(slots_mu);
  if (const auto* handler = slot_handlers[I]; handler && *handler) (*handler)(text);
}

template <size_t... I>
constexpr std::array<RtAudioErrorCallback, sizeof...(I)> slot_reporters(std::index_sequence<I...>) {
  return {&report_to_slot<I>...};
}
// kReporters[i] reports to slot_handlers[i], so both arrays must keep the same size and order.
constexpr auto kReporters = slot_reporters(std::make_index_sequence<kErrorSlots>());

}  // namespace

// Takes the first free slot. The table stores the address of on_error_, so the sink has to stay
// where it is until its destructor clears the entry. With all slots taken slot_ stays empty and
// callback() returns null.
StreamErrorSink::StreamErrorSink(StreamErrorCallback on_error) : on_error_(std::move(on_error)) {
  std::lock_guard lock(slots_mu);
  for (size_t i = 0; i < kErrorSlots; ++i) {
    if (slot_handlers[i]) continue;
    slot_handlers[i] = &on_error_;
    slot_ = i;
    break;
  }
}

StreamErrorSink::~StreamErrorSink() {
  // Waits for a handler that is running, so on_error_ is not destroyed underneath it.
  std::lock_guard lock(slots_mu);
  if (slot_) slot_handlers[*slot_] = nullptr;
}

RtAudioErrorCallback StreamErrorSink::callback() const { return slot_ ? kReporters[*slot_] : nullptr; }

namespace {

// alsa-lib prints its own complaints to stderr (missing cards, busy devices); the layer reports errors
// itself, so they are silenced.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

std::unique_ptr<RtAudio> make_rtaudio() {
  // The ALSA error handler is process-wide, so installing it once is enough for all RtAudio
  // objects.
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(quiet_alsa); });
  auto audio = std::make_unique<RtAudio>(RtAudio::LINUX_ALSA);
  audio->showWarnings(false);
  return audio;
}

// One input stream with its own RtAudio object. The library gets a raw pointer to this object as
// callback context, so it lives on the heap and is not moved once opened.
class RtStream final : public AudioStream {
 public:
  RtStream(std::unique_ptr<RtAudio> audio, uint16_t channels, uint32_t rate, InputCallback on_data,
           StreamErrorCallback on_error)
      : audio_(std::move(audio)), channels_(channels), rate_(rate), on_data_(std::move(on_data)),
        errors_(std::move(on_error)) {}
  // Stops and closes the stream before the members go away, because the audio thread uses on_data_
  // and the error slot until then. It also runs for a stream that was never started or failed to
  // open, hence the two checks; an exception leaving a destructor would end the process.
  ~RtStream() override {
    try {
      if (audio_->isStreamRunning()) audio_->stopStream();
      if (audio_->isStreamOpen()) audio_->closeStream();
    } catch (const RtAudioError&) {
    }
  }
  std::optional<std::string> start() override {
    try {
      audio_->startStream();
    } catch (const RtAudioError& e) {
      return e.getMessage();
    }
    return std::nullopt;
  }
  // Runs on RtAudio's thread. RtAudio counts frames while InputBuffer counts single values, so 512
  // frames of stereo become 1024 samples.
  static int callback(void*, void* input, unsigned int frames, double, RtAudioStreamStatus, void* self) {
    auto* s = static_cast<RtStream*>(self);
    InputBuffer b;
    b.data = input;
    b.samples = input ? static_cast<size_t>(frames) * s->channels_ : 0;
    b.format = SampleFormat::F32;
    b.callback_at = system_clock().now();
    // The first frame is taken to be one buffer length old: 512 frames at 48000 Hz put capture_at
    // about 10.7 ms before callback_at.
    b.capture_at = b.callback_at - std::chrono::duration_cast<nanoseconds>(
                                        std::chrono::duration<double>(static_cast<double>(frames) / s->rate_));
    s->on_data_(b);
    // Zero tells RtAudio to keep the stream running.
    return 0;
  }
  RtAudio& audio() { return *audio_; }
  RtAudioErrorCallback error_callback() const { return errors_.callback(); }

 private:
  std::unique_ptr<RtAudio> audio_;
  uint16_t channels_;
  uint32_t rate_;
  InputCallback on_data_;
  StreamErrorSink errors_;
};

// Reduces the card's list of rates to its ends: 44100, 48000 and 96000 become 44100 to 96000,
// though rates in between may not be supported. An empty list leaves both at 0. The buffer limits
// are fixed values, not asked of the device.
AudioConfigRange range_of(const RtAudio::DeviceInfo& info, unsigned channels) {
  AudioConfigRange r;
  r.channels = static_cast<uint16_t>(std::min<unsigned>(channels, UINT16_MAX));
  if (!info.sampleRates.empty()) {
    r.min_rate = *std::min_element(info.sampleRates.begin(), info.sampleRates.end());
    r.max_rate = *std::max_element(info.sampleRates.begin(), info.sampleRates.end());
  }
  r.buffer_min = 16;
  r.buffer_max = 8192;
  return r;
}

class RtAudioBackend final : public AudioBackend {
 public:
  std::vector<AudioDevice> devices() override {
    std::vector<AudioDevice> out;
    try {
      auto audio = make_rtaudio();
      const unsigned count = audio->getDeviceCount();
      for (unsigned i = 0; i < count; ++i) {
        RtAudio::DeviceInfo info;
        // Caught per device, so one that cannot be queried does not hide the rest.
        try {
          info = audio->getDeviceInfo(i);
        } catch (const RtAudioError&) {
          continue;
        }
        if (!info.probed) continue;
        AudioDevice d;
        // The name serves as id because open_input looks the device up again by name, not by its
        // index in this listing.
        d.id = info.name;
        d.name = info.name;
        // A preferred rate of 0 means the library named none.
        const uint32_t rate = info.preferredSampleRate ? info.preferredSampleRate : 48000;
        if (info.inputChannels > 0) {
          d.input_ranges.push_back(range_of(info, info.inputChannels));
          d.default_input = AudioStreamConfig{static_cast<uint16_t>(info.inputChannels), rate, 16, 8192,
                                              SampleFormat::F32};
        }
        if (info.outputChannels > 0) {
          d.output_ranges.push_back(range_of(info, info.outputChannels));
          d.default_output = AudioStreamConfig{static_cast<uint16_t>(info.outputChannels), rate, 16, 8192,
                                               SampleFormat::F32};
        }
        out.push_back(std::move(d));
      }
    } catch (const RtAudioError&) {
    }
    return out;
  }

  std::optional<std::string> default_input_name() override { return default_name(true); }
  std::optional<std::string> default_output_name() override { return default_name(false); }

  std::variant<std::unique_ptr<AudioStream>, std::string> open_input(const AudioDevice& device,
                                                                     const AudioStreamConfig& config,
                                                                     InputCallback on_data,
                                                                     StreamErrorCallback on_error) override {
    try {
      auto audio = make_rtaudio();
      // Indexes belong to one enumeration and can shift when a device is plugged in or removed, so
      // the id is searched for in the same RtAudio object that opens the stream.
      std::optional<unsigned> index;
      for (unsigned i = 0, n = audio->getDeviceCount(); i < n && !index; ++i) {
        try {
          if (audio->getDeviceInfo(i).name == device.id) index = i;
        } catch (const RtAudioError&) {
        }
      }
      if (!index) return std::string("the device is gone");
      auto stream = std::make_unique<RtStream>(std::move(audio), config.channels, config.sample_rate,
                                               std::move(on_data), std::move(on_error));
      // The slot was claimed in the RtStream constructor. Checking it before openStream keeps a
      // stream from opening with no way to report its errors; the early return destroys the stream
      // object.
      const RtAudioErrorCallback on_stream_error = stream->error_callback();
      if (!on_stream_error) return std::string("too many audio streams open");
      RtAudio::StreamParameters in;
      in.deviceId = *index;
      in.nChannels = config.channels;
      // A request only: openStream writes back the size it really chose, and the callback goes by
      // the frame count it is handed each time.
      unsigned frames = 512;
      // If this throws, unwinding destroys the RtStream, which frees its error slot. The context
      // pointer stays valid after the return below, since moving the unique_ptr does not move the
      // object.
      stream->audio().openStream(nullptr, &in, RTAUDIO_FLOAT32, config.sample_rate, &frames, &RtStream::callback,
                                 stream.get(), nullptr, on_stream_error);
      return std::unique_ptr<AudioStream>(std::move(stream));
    } catch (const RtAudioError& e) {
      return e.getMessage();
    }
  }

  // RtAudio names a card's device "hw:<card name>,<device>" and opens it by the card's number; the song
  // player goes through "plughw" so ALSA converts the rate and format the card does not take.
  std::optional<std::string> output_pcm(const std::string& name) override {
    // The name has to match a device that has outputs right now, so other PCM text never gets past
    // this point.
    bool listed = false;
    for (const auto& d : devices())
      if (d.name == name && !d.output_ranges.empty()) listed = true;
    if (!listed) return std::nullopt;
    if (name == "default") return name;
    // Searches from the end, because the card's name may itself contain a comma.
    const auto comma = name.rfind(',');
    if (name.rfind("hw:", 0) != 0 || comma == std::string::npos) return std::nullopt;
    // "hw:USB Audio,0" splits into card name "USB Audio" and device "0"; if that card has number
    // 2, the result is "plughw:2,0".
    const std::string card_name = name.substr(3, comma - 3), device = name.substr(comma + 1);
    // Starting from -1 asks ALSA for the first card; it sets the number back to -1 after the last
    // one.
    for (int card = -1; snd_card_next(&card) == 0 && card >= 0;) {
      char* text = nullptr;
      if (snd_card_get_name(card, &text) != 0 || !text) continue;
      const bool same = card_name == text;
      // snd_card_get_name allocates the text, and the caller has to free it.
      std::free(text);
      if (same) return "plughw:" + std::to_string(card) + "," + device;
    }
    return std::nullopt;
  }

 private:
  // Answers both default queries. A failed query, or a device with no channels in the wanted
  // direction, counts as having no default.
  std::optional<std::string> default_name(bool input) {
    try {
      auto audio = make_rtaudio();
      if (audio->getDeviceCount() == 0) return std::nullopt;  // no default worth trusting
      const unsigned i = input ? audio->getDefaultInputDevice() : audio->getDefaultOutputDevice();
      const auto info = audio->getDeviceInfo(i);
      if (!info.probed || (input ? info.inputChannels : info.outputChannels) == 0) return std::nullopt;
      return info.name;
    } catch (const RtAudioError&) {
      return std::nullopt;
    }
  }
};

}  // namespace

std::unique_ptr<AudioBackend> make_rtaudio_backend() { return std::make_unique<RtAudioBackend>(); }

}  // namespace ksrn
