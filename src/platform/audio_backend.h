#pragma once
// The machine's audio inputs behind one small interface: devices with their configurations, and input
// streams that hand interleaved buffers to a callback on the audio layer's own thread. The real layer is
// RtAudio over ALSA; with KSRN_TEST_AUDIO_INPUTS or KSRN_TEST_AUDIO_OUTPUTS set, virtual devices stand in
// instead (tests and demos on machines without sound hardware).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "util/clock.h"

namespace ksrn {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// The short name used in error texts ("I16", "F32", ...).
const char* sample_format_name(SampleFormat format);

// One stream configuration (what a stream is opened with).
struct AudioStreamConfig {
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  uint32_t buffer_min = 0;
  uint32_t buffer_max = 0;
  SampleFormat format = SampleFormat::F32;
};

// A supported configuration range, as the device lists them.
struct AudioConfigRange {
  uint16_t channels = 0;
  uint32_t min_rate = 0;
  uint32_t max_rate = 0;
  uint32_t buffer_min = 0;
  uint32_t buffer_max = 0;
  SampleFormat format = SampleFormat::F32;
};

struct AudioDevice {
  std::string id;                   // the layer's own handle
  std::optional<std::string> name;  // none when it cannot be read
  std::vector<AudioConfigRange> input_ranges;
  std::vector<AudioConfigRange> output_ranges;
  std::optional<AudioStreamConfig> default_input;   // none: the query failed
  std::optional<AudioStreamConfig> default_output;
};

// One buffer as the layer delivers it: `samples` interleaved values of `format` (all channels of a frame
// together), the callback instant and the instant its first frame was captured.
struct InputBuffer {
  const void* data = nullptr;
  size_t samples = 0;
  SampleFormat format = SampleFormat::F32;
  MonoTime callback_at;
  MonoTime capture_at;
};

using InputCallback = std::function<void(const InputBuffer&)>;
using StreamErrorCallback = std::function<void(const std::string&)>;

// An input stream; destroying it stops and closes the stream (no callback runs afterwards).
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  // Starts capture; an error text when it cannot.
  virtual std::optional<std::string> start() = 0;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // Every device in the layer's order. Never fails: devices that cannot be queried are left out.
  virtual std::vector<AudioDevice> devices() = 0;
  // The name of the system's default input / output device, none when there is none.
  virtual std::optional<std::string> default_input_name() = 0;
  virtual std::optional<std::string> default_output_name() = 0;
  // Builds (does not start) an input stream with the layer's default buffer size.
  virtual std::variant<std::unique_ptr<AudioStream>, std::string> open_input(const AudioDevice& device,
                                                                             const AudioStreamConfig& config,
                                                                             InputCallback on_data,
                                                                             StreamErrorCallback on_error) = 0;
  // The ALSA PCM that plays to the output of this name as devices() lists it; none for a name it does not
  // list. Only names from the list reach ALSA, never a PCM text from elsewhere.
  virtual std::optional<std::string> output_pcm(const std::string& /*name*/) { return std::nullopt; }
};

// The process's audio layer: virtual devices when KSRN_TEST_AUDIO_INPUTS or KSRN_TEST_AUDIO_OUTPUTS is set,
// else RtAudio.
AudioBackend& audio_backend();

// Tests install their own layer (nullptr restores the process's).
void set_audio_backend_for_tests(AudioBackend* backend);

// Virtual input devices from a description "Name=/path/file.wav;Other=/path/b.wav": each plays its file
// once in real time from the moment the first stream on it starts, then delivers silence. Every stream on a
// device shares its one playhead, as streams on a real input do. Virtual outputs "Name=pcm;Other=pcm2" are
// listed under their names and play to the ALSA PCM given (a test defines them in its own ALSA config).
std::unique_ptr<AudioBackend> make_virtual_audio_backend(const std::string& inputs, const std::string& outputs = {});
std::unique_ptr<AudioBackend> make_rtaudio_backend();

}  // namespace ksrn
