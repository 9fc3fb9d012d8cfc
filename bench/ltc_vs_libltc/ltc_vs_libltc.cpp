// Decodes LTC WAV files with our decoder and with libltc's, side by side: samples per second of thread CPU
// time (best of five alternating passes; pieces of 1024 samples for both) and how many frames each found that
// the file's listing holds.
//
//   ltc_vs_libltc LISTING FILE.wav [FILE.wav ...]
//
// LISTING is ltcgen's listing of the clean signal ("HH:MM:SS:FF sample" per line); degraded copies carry the
// same labels. Prints one table row per file.
#include <ltc.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <span>
#include <string>
#include <utility>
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

// CPU time of the calling thread: the machine is shared, and time spent descheduled is not the decoder's.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Both decoders get the signal in pieces of an audio callback's size, as a live reader would feed them.
constexpr size_t kChunk = 1024;
// Rounds alternate between the two decoders, so a busy spell on the machine hits both; the fastest counts.
constexpr int kRounds = 5;

using Labels = std::vector<std::string>;

void ours(const ksrn::WavAudio& a, Labels& found) {
  ksrn::LtcDecoder d(static_cast<float>(a.sample_rate));
  const std::span<const float> all(a.samples);
  for (size_t at = 0; at < all.size(); at += kChunk)
    ksrn::ltc_decode_all(d, all.subspan(at, std::min(kChunk, all.size() - at)), [&](const ksrn::LtcFrame& f) {
      found.push_back(label(f.hours, f.minutes, f.seconds, f.frames));
    });
}

// `samples`: the signal again, as libltc's writer takes a mutable pointer (copied once, outside the timing).
void libltc(const ksrn::WavAudio& a, std::vector<float>& samples, Labels& found) {
  LTCDecoder* d = ltc_decoder_create(static_cast<int>(a.sample_rate / 25), 64);
  LTCFrameExt frame;
  for (size_t at = 0; at < samples.size(); at += kChunk) {
    ltc_decoder_write_float(d, samples.data() + at, std::min(kChunk, samples.size() - at), static_cast<ltc_off_t>(at));
    while (ltc_decoder_read(d, &frame)) {
      SMPTETimecode tc;
      ltc_frame_to_time(&tc, &frame.ltc, 0);
      found.push_back(label(tc.hours, tc.mins, tc.secs, tc.frame));
    }
  }
  ltc_decoder_free(d);
}

size_t listed_hits(const Labels& found, const std::set<std::string>& listed) {
  std::set<std::string> hits;
  for (const auto& l : found)
    if (listed.count(l)) hits.insert(l);
  return hits.size();
}

// Ours first, libltc second.
std::pair<Result, Result> compare(const ksrn::WavAudio& a, const std::set<std::string>& listed) {
  std::vector<float> copy = a.samples;
  double best_ours = 1e30, best_libltc = 1e30;
  Labels found_ours, found_libltc;
  for (int round = 0; round < kRounds; ++round) {
    found_ours.clear();
    double t0 = thread_seconds();
    ours(a, found_ours);
    best_ours = std::min(best_ours, thread_seconds() - t0);
    found_libltc.clear();
    t0 = thread_seconds();
    libltc(a, copy, found_libltc);
    best_libltc = std::min(best_libltc, thread_seconds() - t0);
  }
  const double n = static_cast<double>(a.samples.size());
  return {Result{n / best_ours, listed_hits(found_ours, listed)},
          Result{n / best_libltc, listed_hits(found_libltc, listed)}};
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
    const auto [a, b] = compare(audio, listed);
    std::string name = argv[i];
    name = name.substr(name.find_last_of('/') + 1);
    std::printf("%-14s %14.0f %14.0f %7.2f %12zu %12zu\n", name.c_str(), a.samples_per_s, b.samples_per_s,
                a.samples_per_s / b.samples_per_s, a.listed_frames, b.listed_frames);
  }
  return 0;
}
