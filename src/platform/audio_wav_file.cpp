/*
 * Loads a whole PCM file into memory and turns it into interleaved floats, or into an error text
 * when the file cannot be opened or its header cannot be used.
 */
#include "platform/audio_wav_file.h"

#include <fstream>
#include <iterator>

#include "project/pcm_reader.h"

namespace ksrn {

std::variant<WavAudio, std::string> read_wav_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot open " + path;
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto info = parse_pcm_header(bytes);
  // Zero without a header; the test below then refuses the file before the width is used.
  const uint64_t width = info ? info->encoding.sample_bytes() : 0;
  // A frame must hold one whole sample per channel, or the reads below would run past the data.
  if (!info || info->sample_rate == 0 || info->block_align < width * info->channels)
    return path + " is not a PCM WAV or AIFF file";
  WavAudio out;
  out.sample_rate = info->sample_rate;
  out.channels = info->channels;
  // A partial frame at the end is dropped: 1003 data bytes at 4 per frame give 250 frames.
  const uint64_t frames = info->data.size() / info->block_align;
  out.samples.reserve(frames * info->channels);
  for (uint64_t f = 0; f < frames; ++f)
    for (uint64_t c = 0; c < info->channels; ++c)
      out.samples.push_back(decode_sample(info->data.subspan(f * info->block_align + c * width, width), info->encoding));
  return out;
}

}  // namespace ksrn
