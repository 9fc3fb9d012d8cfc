// Virtual input devices: each plays a WAV file in real time, as a sound card would deliver it, so the LTC
// reader, the preview and the measurement run end to end on machines without audio hardware. Virtual outputs
// name ALSA PCMs that a test defines, so songs played by the desktop host land where the test can hear them.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/audio_backend.h"
#include "platform/audio_wav_file.h"
#include "util/thread_name.h"

namespace ksrn {

namespace {

// Frames per buffer, like a typical sound card period at 48 kHz (about 10 ms).
constexpr uint32_t kBufferFrames = 512;

// One input device playing its file. Its playhead starts when the first stream on it starts and is shared by
// every stream opened on it later, as a real input would be: streams opened at different moments hear the
// same sample at the same instant, on the same buffer boundaries.
class VirtualDevice {
 public:
  VirtualDevice(std::string name, WavAudio audio) : name_(std::move(name)), audio_(std::move(audio)) {}
  const std::string& name() const { return name_; }
  const WavAudio& audio() const { return audio_; }

  // The device's start instant, taken by the first stream that starts.
  MonoTime playhead_start(MonoTime now) {
    std::lock_guard lock(mu_);
    if (!start_) start_ = now;
    return *start_;
  }

  // The instant at which frame `frame` of the file has been captured.
  MonoTime frame_time(MonoTime start, uint64_t frame) const {
    return start + std::chrono::duration_cast<nanoseconds>(
                       std::chrono::duration<double>(static_cast<double>(frame) / audio_.sample_rate));
  }

 private:
  std::string name_;
  WavAudio audio_;
  std::mutex mu_;
  std::optional<MonoTime> start_;
};

class VirtualStream final : public AudioStream {
 public:
  VirtualStream(std::shared_ptr<VirtualDevice> device, InputCallback on_data)
      : device_(std::move(device)), on_data_(std::move(on_data)) {}
  ~VirtualStream() override {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  std::optional<std::string> start() override {
    if (thread_.joinable()) return std::nullopt;
    try {
      thread_ = spawn_named("virtual-audio", [this] { play(); });
    } catch (const std::system_error& e) {
      return std::string(e.what());
    }
    return std::nullopt;
  }

 private:
  void play() {
    const WavAudio& audio = device_->audio();
    const size_t channels = audio.channels;
    std::vector<float> buffer(kBufferFrames * channels);
    const MonoTime start = device_->playhead_start(system_clock().now());
    // Join the device where its playhead stands: the buffer being captured now is the first delivered.
    const double elapsed = std::chrono::duration<double>(system_clock().now() - start).count();
    uint64_t frame = static_cast<uint64_t>(elapsed * audio.sample_rate) / kBufferFrames * kBufferFrames;
    while (!stop_.load()) {
      // Buffers are paced from the device's start instant, never from sleep lengths, so the rate does not drift.
      system_clock().sleep_until(device_->frame_time(start, frame + kBufferFrames));
      if (stop_.load()) break;
      for (size_t i = 0; i < buffer.size(); ++i) {
        const uint64_t at = frame * channels + i;
        buffer[i] = at < audio.samples.size() ? audio.samples[at] : 0.0f;
      }
      InputBuffer b;
      b.data = buffer.data();
      b.samples = buffer.size();
      b.format = SampleFormat::F32;
      b.callback_at = system_clock().now();
      // The instant the buffer's first frame was heard, as a card that stamps its input reports it: a callback
      // this thread runs late does not make the sound younger.
      b.capture_at = device_->frame_time(start, frame);
      frame += kBufferFrames;
      on_data_(b);
    }
  }

  std::shared_ptr<VirtualDevice> device_;
  InputCallback on_data_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class VirtualBackend final : public AudioBackend {
 public:
  VirtualBackend(const std::string& inputs, const std::string& outputs) {
    for (const auto& [name, path] : pairs(inputs)) {
      auto audio = read_wav_file(path);
      if (auto* err = std::get_if<std::string>(&audio)) {
        std::fprintf(stderr, "[audio] virtual input %s: %s\n", name.c_str(), err->c_str());
        continue;
      }
      devices_.push_back(std::make_shared<VirtualDevice>(name, std::move(std::get<WavAudio>(audio))));
    }
    outputs_ = pairs(outputs);
  }

  std::vector<AudioDevice> devices() override {
    std::vector<AudioDevice> out;
    for (const auto& d : devices_) {
      const WavAudio& audio = d->audio();
      AudioDevice dev;
      dev.id = d->name();
      dev.name = d->name();
      dev.input_ranges.push_back({audio.channels, audio.sample_rate, audio.sample_rate, 64, 4096, SampleFormat::F32});
      dev.default_input = AudioStreamConfig{audio.channels, audio.sample_rate, 64, 4096, SampleFormat::F32};
      out.push_back(std::move(dev));
    }
    for (const auto& [name, pcm] : outputs_) {
      AudioDevice dev;
      dev.id = name;
      dev.name = name;
      dev.output_ranges.push_back({2, 44100, 48000, 64, 4096, SampleFormat::F32});
      dev.default_output = AudioStreamConfig{2, 48000, 64, 4096, SampleFormat::F32};
      out.push_back(std::move(dev));
    }
    return out;
  }

  std::optional<std::string> output_pcm(const std::string& name) override {
    for (const auto& [n, pcm] : outputs_)
      if (n == name) return pcm;
    return std::nullopt;
  }

  std::optional<std::string> default_input_name() override {
    if (devices_.empty()) return std::nullopt;
    return devices_.front()->name();
  }
  std::optional<std::string> default_output_name() override {
    if (outputs_.empty()) return std::nullopt;
    return outputs_.front().first;
  }

  std::variant<std::unique_ptr<AudioStream>, std::string> open_input(const AudioDevice& device,
                                                                     const AudioStreamConfig& config,
                                                                     InputCallback on_data,
                                                                     StreamErrorCallback) override {
    for (const auto& d : devices_) {
      if (d->name() != device.id) continue;
      if (config.channels != d->audio().channels || config.sample_rate != d->audio().sample_rate ||
          config.format != SampleFormat::F32)
        return std::string("the virtual input plays its file only as it is");
      return std::unique_ptr<AudioStream>(std::make_unique<VirtualStream>(d, std::move(on_data)));
    }
    return std::string("no such device");
  }

 private:
  // "A=x;B=y" as its pairs; items without "=" are skipped.
  static std::vector<std::pair<std::string, std::string>> pairs(const std::string& description) {
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(description);
    std::string item;
    while (std::getline(in, item, ';')) {
      const auto eq = item.find('=');
      if (eq != std::string::npos) out.emplace_back(item.substr(0, eq), item.substr(eq + 1));
    }
    return out;
  }

  std::vector<std::shared_ptr<VirtualDevice>> devices_;
  std::vector<std::pair<std::string, std::string>> outputs_;
};

}  // namespace

std::unique_ptr<AudioBackend> make_virtual_audio_backend(const std::string& inputs, const std::string& outputs) {
  return std::make_unique<VirtualBackend>(inputs, outputs);
}

}  // namespace ksrn
