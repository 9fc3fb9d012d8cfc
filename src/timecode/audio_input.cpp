/*
 * Picks an audio input by name, finds a configuration that carries the wanted channel, and turns
 * captured samples into floats. A label becomes a 0-based channel index, which the channel check
 * tests against the device's default configuration before its other ranges. On the capture side,
 * one per-sample conversion serves both ways of extracting a channel, and both share the same
 * frame count. No state is kept between calls.
 */
#include "timecode/audio_input.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ksrn {

namespace {

std::string_view trim(std::string_view s) {
  const auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

template <class T>
T load(const void* data, size_t index) {
  // Copying the bytes lets the sample be read whatever the alignment of the buffer.
  T v;
  std::memcpy(&v, static_cast<const char*>(data) + index * sizeof(T), sizeof(T));
  return v;
}

}  // namespace

uint64_t channel_index_from_label(std::string_view label) {
  size_t i = 0;
  while (i < label.size() && !(label[i] >= '0' && label[i] <= '9')) ++i;
  if (i == label.size()) return 0;
  uint64_t n = 0;
  for (; i < label.size() && label[i] >= '0' && label[i] <= '9'; ++i) {
    const uint64_t digit = static_cast<uint64_t>(label[i] - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap silently to a wrong channel.
    if (n > (UINT64_MAX - digit) / 10) return 0;
    n = n * 10 + digit;
  }
  return n == 0 ? 0 : n - 1;
}

std::optional<ChosenInput> choose_input_device(AudioBackend& backend, std::string_view wanted) {
  const std::string_view name = trim(wanted);
  std::vector<AudioDevice> inputs;
  if (!name.empty()) {
    for (auto& d : backend.devices())
      if (!d.input_ranges.empty()) inputs.push_back(std::move(d));
    // Exact names are tried on the whole list first, so a partial match earlier in it cannot win.
    for (const auto& d : inputs)
      if (d.name && *d.name == name) return ChosenInput{d, false};
    const std::string want = lower(name);
    for (const auto& d : inputs) {
      // An empty name is "contained in" every wanted name; it identifies nothing.
      if (!d.name || d.name->empty()) continue;
      const std::string have = lower(*d.name);
      if (have.find(want) != std::string::npos || want.find(have) != std::string::npos) return ChosenInput{d, false};
    }
  }
  const auto default_name = backend.default_input_name();
  if (!default_name) return std::nullopt;
  // The list is still empty when no name was given or no device reports input ranges; the default
  // is then looked up among all devices.
  if (inputs.empty()) inputs = backend.devices();
  for (const auto& d : inputs)
    if (d.name && *d.name == *default_name) return ChosenInput{d, !name.empty()};
  return std::nullopt;
}

std::variant<AudioStreamConfig, std::string> check_input_channel(const AudioDevice& device, uint64_t index) {
  if (!device.default_input) return std::string("no input config: the device reports no input configuration");
  const AudioStreamConfig& def = *device.default_input;
  if (index < def.channels) return def;
  std::optional<AudioStreamConfig> choice;
  for (const auto& r : device.input_ranges) {
    // `index` counts from 0, so index 2 needs a range with at least 3 channels.
    if (r.channels <= index) continue;
    // A default rate outside the range gives way to the range's highest: 48000 against 8000..44100
    // becomes 44100.
    const uint32_t rate = def.sample_rate >= r.min_rate && def.sample_rate <= r.max_rate ? def.sample_rate : r.max_rate;
    const AudioStreamConfig c{r.channels, rate, r.buffer_min, r.buffer_max, r.format};
    // Prefer the default rate, then 32-bit floats.
    if (!choice || (c.sample_rate == def.sample_rate && choice->sample_rate != def.sample_rate) ||
        (c.format == SampleFormat::F32 && choice->format != SampleFormat::F32))
      choice = c;
  }
  if (choice) return *choice;
  return "this input only has " + std::to_string(def.channels) + " channel(s) — channel " +
         std::to_string(index + 1) + " is not available";
}

std::string input_device_name(const AudioDevice& device) { return device.name.value_or("audio input"); }

bool capture_format_supported(SampleFormat format) {
  return format != SampleFormat::I64 && format != SampleFormat::U32 && format != SampleFormat::U64;
}

float input_sample(const void* data, size_t index, SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return static_cast<float>(load<int8_t>(data, index)) / 128.0f;
    case SampleFormat::I16: return static_cast<float>(load<int16_t>(data, index)) / 32768.0f;
    // The conversion to float rounds, so the largest I32 gives exactly 1.0.
    case SampleFormat::I32: return static_cast<float>(load<int32_t>(data, index)) * (1.0f / 2147483648.0f);
    case SampleFormat::U8: return (static_cast<float>(load<uint8_t>(data, index)) - 128.0f) / 128.0f;
    case SampleFormat::U16: return (static_cast<float>(load<uint16_t>(data, index)) - 32768.0f) / 32768.0f;
    case SampleFormat::F32: return load<float>(data, index);
    case SampleFormat::F64: return static_cast<float>(load<double>(data, index));
    default: return 0.0f;
  }
}

size_t input_frames(const InputBuffer& buffer, size_t channels) {
  const size_t c = std::max<size_t>(channels, 1);
  // Rounds up: 7 samples on 2 channels are 4 frames.
  return (buffer.samples + c - 1) / c;
}

size_t input_channel_into(const InputBuffer& buffer, size_t channels, size_t channel, size_t first,
                          std::span<float> out) {
  const size_t c = std::max<size_t>(channels, 1);
  const size_t frames = input_frames(buffer, c);
  // `first` is compared before the subtraction, which would wrap around for a start past the end.
  const size_t count = first < frames ? std::min(out.size(), frames - first) : 0;
  for (size_t f = 0; f < count; ++f) {
    const size_t i = (first + f) * c + channel;
    // A channel outside the frame would read a neighbouring frame's sample. With 7 samples on 2
    // channels, channel 1 of the last frame is index 7, past the end, and gives 0.
    out[f] = channel < c && i < buffer.samples ? input_sample(buffer.data, i, buffer.format) : 0.0f;
  }
  return count;
}

std::vector<float> input_channel(const InputBuffer& buffer, size_t channels, size_t channel) {
  // Sized to the full frame count, so one call fills it.
  std::vector<float> out(input_frames(buffer, channels), 0.0f);
  input_channel_into(buffer, channels, channel, 0, out);
  return out;
}

}  // namespace ksrn
