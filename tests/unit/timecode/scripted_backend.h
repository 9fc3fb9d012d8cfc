#pragma once
// An audio layer whose devices and defaults a test writes down; streams cannot be opened on it.
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_backend.h"

namespace ksrn::test {

class ScriptedBackend : public AudioBackend {
 public:
  std::vector<AudioDevice> list;
  std::optional<std::string> default_in;
  std::optional<std::string> default_out;

  std::vector<AudioDevice> devices() override { return list; }
  std::optional<std::string> default_input_name() override { return default_in; }
  std::optional<std::string> default_output_name() override { return default_out; }
  std::variant<std::unique_ptr<AudioStream>, std::string> open_input(const AudioDevice&, const AudioStreamConfig&,
                                                                     InputCallback, StreamErrorCallback) override {
    return std::string("scripted devices open no streams");
  }
};

// A device with one input range and one output range of the given channel counts (0: no range), its
// default configurations with the same counts at 48 kHz in 32-bit floats.
inline AudioDevice scripted_device(std::optional<std::string> name, uint16_t inputs, uint16_t outputs) {
  AudioDevice d;
  d.id = name.value_or("?");
  d.name = std::move(name);
  if (inputs) {
    d.input_ranges.push_back({inputs, 44100, 96000, 64, 4096, SampleFormat::F32});
    d.default_input = AudioStreamConfig{inputs, 48000, 64, 4096, SampleFormat::F32};
  }
  if (outputs) {
    d.output_ranges.push_back({outputs, 44100, 96000, 64, 4096, SampleFormat::F32});
    d.default_output = AudioStreamConfig{outputs, 48000, 64, 4096, SampleFormat::F32};
  }
  return d;
}

}  // namespace ksrn::test
