#include "platform/audio_wav_file.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace ksrn {

namespace {

uint32_t le(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

float pcm_sample(const uint8_t* p, uint16_t bits, bool is_float) {
  if (is_float) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
  }
  switch (bits) {
    case 8: return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
    case 16: return static_cast<float>(static_cast<int16_t>(le(p, 2))) / 32768.0f;
    case 24: return static_cast<float>(static_cast<int32_t>(le(p, 3) << 8) >> 8) / 8388608.0f;
    default: return static_cast<float>(static_cast<int32_t>(le(p, 4))) / 2147483648.0f;
  }
}

}  // namespace

std::variant<WavAudio, std::string> read_wav_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot open " + path;
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return path + " is not a WAV file";
  WavAudio out;
  uint16_t format = 0, bits = 0, align = 0;
  bool have_fmt = false;
  for (size_t pos = 12; pos + 8 <= b.size();) {
    const uint8_t* chunk = b.data() + pos;
    const size_t size = le(chunk + 4, 4);
    const size_t body = pos + 8;
    const size_t avail = std::min(size, b.size() - body);
    if (std::memcmp(chunk, "fmt ", 4) == 0 && avail >= 16) {
      format = static_cast<uint16_t>(le(b.data() + body, 2));
      out.channels = static_cast<uint16_t>(le(b.data() + body + 2, 2));
      out.sample_rate = le(b.data() + body + 4, 4);
      align = static_cast<uint16_t>(le(b.data() + body + 12, 2));
      bits = static_cast<uint16_t>(le(b.data() + body + 14, 2));
      if (format == 0xFFFE && avail >= 26) format = static_cast<uint16_t>(le(b.data() + body + 24, 2));
      have_fmt = true;
    } else if (std::memcmp(chunk, "data", 4) == 0 && have_fmt) {
      const bool is_float = format == 3 && bits == 32;
      const bool is_pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
      if ((!is_float && !is_pcm) || out.channels == 0 || out.sample_rate == 0 || align < out.channels * bits / 8)
        return path + ": unsupported WAV format";
      const size_t bytes = bits / 8;
      const size_t frames = avail / align;
      out.samples.reserve(frames * out.channels);
      for (size_t f = 0; f < frames; ++f)
        for (uint16_t c = 0; c < out.channels; ++c)
          out.samples.push_back(pcm_sample(b.data() + body + f * align + c * bytes, bits, is_float));
      return out;
    }
    pos = body + size + (size & 1);
  }
  return path + ": no audio data";
}

}  // namespace ksrn
