#pragma once
// Choosing and checking an audio input, shared by the LTC reader, the input preview and the measurement,
// and the one sample conversion every input stream uses.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/audio_backend.h"

namespace ksrn {

// "Input channel 3" -> 2: the first run of ASCII digits, minus 1; 0 without digits, for 0 or on overflow.
uint64_t channel_index_from_label(std::string_view label);

struct ChosenInput {
  AudioDevice device;
  bool fallback = false;  // a name was given, nothing matched it, the default input was taken
};

// Exact name (after trimming), then a case-insensitive containment either way, then the default input.
std::optional<ChosenInput> choose_input_device(AudioBackend& backend, std::string_view wanted);

// The configuration that carries 0-based channel `index`, or the error text.
std::variant<AudioStreamConfig, std::string> check_input_channel(const AudioDevice& device, uint64_t index);

// The device's name, "audio input" when it cannot be read.
std::string input_device_name(const AudioDevice& device);

// The formats an input stream accepts: the seven integer and float formats below 64-bit integers.
bool capture_format_supported(SampleFormat format);

// Sample `index` of an interleaved buffer as a float: I8 x/128, I16 x/32768, I32 x*2^-31, U8 (x-128)/128,
// U16 (x-32768)/32768, F32 as is, F64 rounded. Formats outside the seven give 0.
float input_sample(const void* data, size_t index, SampleFormat format);

// Channel `channel` of every frame of the buffer (a last partial frame counts; a missing sample is 0).
std::vector<float> input_channel(const InputBuffer& buffer, size_t channels, size_t channel);

// The buffer's frame count as `input_channel` counts it.
size_t input_frames(const InputBuffer& buffer, size_t channels);

// The same channel from frame `first` on, into `out` without allocating: as many frames as fit and remain.
// Answers how many were written.
size_t input_channel_into(const InputBuffer& buffer, size_t channels, size_t channel, size_t first,
                          std::span<float> out);

}  // namespace ksrn
