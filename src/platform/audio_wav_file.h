#pragma once
// Reads a song file whole for the virtual input devices (the PCM formats the project's readers take), as
// interleaved floats in -1..1.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace ksrn {

struct WavAudio {
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  std::vector<float> samples;  // interleaved
};

// The audio, or an error text.
std::variant<WavAudio, std::string> read_wav_file(const std::string& path);

}  // namespace ksrn
