// Decodes LTC WAV files with our decoder and with libltc's, side by side: samples per second (best of three
// passes) and how many frames each found that the file's listing holds.
//
//   ltc_vs_libltc LISTING FILE.wav [FILE.wav ...]
//
// LISTING is ltcgen's listing of the clean signal ("HH:MM:SS:FF sample" per line); degraded copies carry the
// same labels. Prints one table row per file.
#include <ltc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/audio_wav_file.h"
#include "timecode/ltc_decoder.h"

namespace {

struct Result {
  double samples_per_s = 0;
  size_t listed_frames = 0;
};

std::string label(unsigned h, unsigned m, unsigned s, unsigned f) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u:%02u", h, m, s, f);
  return buf;
}

// Runs `pass` three times and keeps the fastest; `pass` answers the labels it decoded.
template <typename Pass>
Result measure(const std::vector<float>& samples, const std::set<std::string>& listed, Pass pass) {
  Result r;
  double best = 1e30;
  for (int round = 0; round < 3; ++round) {
    std::vector<std::string> found;
    const auto t0 = std::chrono::steady_clock::now();
    pass(found);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, secs);
    std::set<std::string> hits;
    for (const auto& l : found)
      if (listed.count(l)) hits.insert(l);
    r.listed_frames = hits.size();
  }
  r.samples_per_s = static_cast<double>(samples.size()) / best;
  return r;
}

Result ours(const ksrn::WavAudio& a, const std::set<std::string>& listed) {
  return measure(a.samples, listed, [&](std::vector<std::string>& found) {
    ksrn::LtcDecoder d(static_cast<float>(a.sample_rate));
    for (float x : a.samples)
      if (auto f = ltc_decode_sample(d, x)) found.push_back(label(f->hours, f->minutes, f->seconds, f->frames));
  });
}

Result libltc(const ksrn::WavAudio& a, const std::set<std::string>& listed) {
  std::vector<float> chunk;
  return measure(a.samples, listed, [&](std::vector<std::string>& found) {
    LTCDecoder* d = ltc_decoder_create(static_cast<int>(a.sample_rate / 25), 64);
    LTCFrameExt frame;
    constexpr size_t kChunk = 1024;  // an audio callback's worth, as a live reader would feed it
    for (size_t at = 0; at < a.samples.size(); at += kChunk) {
      chunk.assign(a.samples.begin() + static_cast<long>(at),
                   a.samples.begin() + static_cast<long>(std::min(a.samples.size(), at + kChunk)));
      ltc_decoder_write_float(d, chunk.data(), chunk.size(), static_cast<ltc_off_t>(at));
      while (ltc_decoder_read(d, &frame)) {
        SMPTETimecode tc;
        ltc_frame_to_time(&tc, &frame.ltc, 0);
        found.push_back(label(tc.hours, tc.mins, tc.secs, tc.frame));
      }
    }
    ltc_decoder_free(d);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ltc_vs_libltc LISTING FILE.wav [FILE.wav ...]\n");
    return 2;
  }
  std::set<std::string> listed;
  std::ifstream in(argv[1]);
  for (std::string l, pos; in >> l >> pos;) listed.insert(l.size() == 11 ? l.substr(0, 8) + ":" + l.substr(9) : l);
  std::printf("%-14s %14s %14s %7s %12s %12s  (of %zu listed)\n", "file", "ours samp/s", "libltc samp/s", "ratio",
              "ours frames", "libltc frames", listed.size());
  for (int i = 2; i < argc; ++i) {
    auto wav = ksrn::read_wav_file(argv[i]);
    if (auto* err = std::get_if<std::string>(&wav)) {
      std::fprintf(stderr, "%s: %s\n", argv[i], err->c_str());
      return 1;
    }
    const auto& audio = std::get<ksrn::WavAudio>(wav);
    if (audio.channels != 1) {
      std::fprintf(stderr, "%s: mono files only\n", argv[i]);
      return 1;
    }
    const Result a = ours(audio, listed), b = libltc(audio, listed);
    std::string name = argv[i];
    name = name.substr(name.find_last_of('/') + 1);
    std::printf("%-14s %14.0f %14.0f %7.2f %12zu %12zu\n", name.c_str(), a.samples_per_s, b.samples_per_s,
                a.samples_per_s / b.samples_per_s, a.listed_frames, b.listed_frames);
  }
  return 0;
}
