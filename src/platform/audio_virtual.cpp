// Virtual input devices: each plays a WAV file in real time, as a sound card would deliver it, so the LTC
// reader, the preview and the measurement run end to end on machines without audio hardware.
#include <atomic>
#include <cstdio>
#include <sstream>
#include <thread>

#include "platform/audio_backend.h"
#include "platform/audio_wav_file.h"
#include "util/thread_name.h"

namespace ksrn {

namespace {

// Frames per buffer, like a typical sound card period at 48 kHz (about 10 ms).
constexpr uint32_t kBufferFrames = 512;

struct VirtualDevice {
  std::string name;
  std::shared_ptr<const WavAudio> audio;
};

class VirtualStream final : public AudioStream {
 public:
  VirtualStream(std::shared_ptr<const WavAudio> audio, InputCallback on_data)
      : audio_(std::move(audio)), on_data_(std::move(on_data)) {}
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
    const size_t channels = audio_->channels;
    const double rate = audio_->sample_rate;
    const auto period = std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(kBufferFrames / rate));
    std::vector<float> buffer(kBufferFrames * channels);
    const MonoTime start = system_clock().now();
    size_t pos = 0;  // in samples
    for (uint64_t k = 1; !stop_.load(); ++k) {
      // Buffers are paced from the start instant, never from sleep lengths, so the rate does not drift.
      const MonoTime due = start + std::chrono::duration_cast<nanoseconds>(
                                       std::chrono::duration<double>(static_cast<double>(k * kBufferFrames) / rate));
      system_clock().sleep_until(due);
      for (size_t i = 0; i < buffer.size(); ++i, ++pos)
        buffer[i] = pos < audio_->samples.size() ? audio_->samples[pos] : 0.0f;
      InputBuffer b;
      b.data = buffer.data();
      b.samples = buffer.size();
      b.format = SampleFormat::F32;
      b.callback_at = system_clock().now();
      b.capture_at = b.callback_at - period;
      on_data_(b);
    }
  }

  std::shared_ptr<const WavAudio> audio_;
  InputCallback on_data_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class VirtualBackend final : public AudioBackend {
 public:
  explicit VirtualBackend(const std::string& description) {
    std::istringstream in(description);
    std::string item;
    while (std::getline(in, item, ';')) {
      const auto eq = item.find('=');
      if (eq == std::string::npos) continue;
      auto audio = read_wav_file(item.substr(eq + 1));
      if (auto* err = std::get_if<std::string>(&audio)) {
        std::fprintf(stderr, "[audio] virtual input %s: %s\n", item.substr(0, eq).c_str(), err->c_str());
        continue;
      }
      devices_.push_back({item.substr(0, eq), std::make_shared<const WavAudio>(std::move(std::get<WavAudio>(audio)))});
    }
  }

  std::vector<AudioDevice> devices() override {
    std::vector<AudioDevice> out;
    for (const auto& d : devices_) {
      AudioDevice dev;
      dev.id = d.name;
      dev.name = d.name;
      const AudioConfigRange range{d.audio->channels, d.audio->sample_rate, d.audio->sample_rate, 64, 4096,
                                   SampleFormat::F32};
      dev.input_ranges.push_back(range);
      dev.default_input = AudioStreamConfig{d.audio->channels, d.audio->sample_rate, 64, 4096, SampleFormat::F32};
      out.push_back(std::move(dev));
    }
    return out;
  }

  std::optional<std::string> default_input_name() override {
    if (devices_.empty()) return std::nullopt;
    return devices_.front().name;
  }
  std::optional<std::string> default_output_name() override { return std::nullopt; }

  std::variant<std::unique_ptr<AudioStream>, std::string> open_input(const AudioDevice& device,
                                                                     const AudioStreamConfig& config,
                                                                     InputCallback on_data,
                                                                     StreamErrorCallback) override {
    for (const auto& d : devices_) {
      if (d.name != device.id) continue;
      if (config.channels != d.audio->channels || config.sample_rate != d.audio->sample_rate ||
          config.format != SampleFormat::F32)
        return std::string("the virtual input plays its file only as it is");
      return std::unique_ptr<AudioStream>(std::make_unique<VirtualStream>(d.audio, std::move(on_data)));
    }
    return std::string("no such device");
  }

 private:
  std::vector<VirtualDevice> devices_;
};

}  // namespace

std::unique_ptr<AudioBackend> make_virtual_audio_backend(const std::string& description) {
  return std::make_unique<VirtualBackend>(description);
}

}  // namespace ksrn
