/*
 * Helpers that load the fixture audio and its listing, decode one channel to the end, and turn
 * frames into text labels that can be compared with the listed ones.
 */
#pragma once
// The LTC test audio made at build time (tools/ltc-fixtures.sh) and the listings of what it carries.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/audio_wav_file.h"
#include "timecode/ltc_decoder.h"

namespace ksrn::test {

inline std::string ltc_fixture(const std::string& name) { return std::string(KSRN_LTC_FIXTURES) + "/" + name; }

inline WavAudio load_ltc_wav(const std::string& name) {
  auto r = read_wav_file(ltc_fixture(name));
  // The failure is non-fatal: the test goes on with an empty WavAudio, which decodes to no frames.
  if (auto* err = std::get_if<std::string>(&r)) ADD_FAILURE() << *err;
  return std::holds_alternative<WavAudio>(r) ? std::get<WavAudio>(r) : WavAudio{};
}

struct ListedFrame {
  std::string label;  // HH:MM:SS:FF, ";" before the frames for drop frame
  uint64_t end_sample = 0;
};

// A file that cannot be opened gives an empty list without failing the test.
inline std::vector<ListedFrame> load_listing(const std::string& name) {
  std::ifstream in(ltc_fixture(name));
  std::vector<ListedFrame> out;
  ListedFrame f;
  while (in >> f.label >> f.end_sample) out.push_back(f);
  return out;
}

inline std::string frame_label(const LtcFrame& f) {
  char buf[16];
  // The remainders keep every field at two digits, so the 11 characters and the terminator fit the
  // buffer.
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u%c%02u", f.hours % 100, f.minutes % 100, f.seconds % 100,
                f.drop_frame ? ';' : ':', f.frames % 100);
  return buf;
}

inline std::vector<LtcFrame> decode_all(const WavAudio& audio, size_t channel = 0) {
  LtcDecoder d(static_cast<float>(audio.sample_rate));
  std::vector<LtcFrame> out;
  // Samples are interleaved and the channel counts from 0: channel 1 of 3 reads samples 1, 4, 7.
  for (size_t i = channel; i < audio.samples.size(); i += audio.channels)
    if (auto f = ltc_decode_sample(d, audio.samples[i])) out.push_back(*f);
  return out;
}

}  // namespace ksrn::test
