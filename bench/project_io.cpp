// Project files and song analysis at show size: a long WAV's peaks and waveform, and the save and load of
// a project carrying a large song (KSRN_BENCH_SONG_MB, default 64). "extra_rss_mb" is the peak resident
// memory above what the process held before the operation (the song itself already counted).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "project/audio_analyze.h"
#include "project/project_load.h"
#include "project/project_save.h"

namespace {

using ksrn::AudioBytes;
namespace fs = std::filesystem;

// Appends the low n bytes of v, least significant first, whatever the host's byte order: put_le(b,
// 48000, 4) adds 80 BB 00 00. n must not exceed 8, the width of v.
void put_le(AudioBytes& b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Ten minutes of 48 kHz 16-bit stereo.
const AudioBytes& long_wav() {
  // Built on the first call and kept, so both audio benchmarks share one buffer and, by asking for
  // it before their loops, keep its making out of the timing.
  static const AudioBytes wav = [] {
    const uint64_t frames = 48000ull * 600;
    AudioBytes b;
    // A 44-byte header plus 28,800,000 frames of 4 bytes, 115,200,044 bytes in all, reserved at
    // once so that the buffer never regrows.
    b.reserve(44 + frames * 4);
    for (char c : std::string("RIFF")) b.push_back(uint8_t(c));
    // The RIFF size leaves out its own first 8 bytes, so the header counts for 44 - 8 = 36.
    put_le(b, 36 + frames * 4, 4);
    for (char c : std::string("WAVEfmt ")) b.push_back(uint8_t(c));
    put_le(b, 16, 4);
    put_le(b, 1, 2);
    put_le(b, 2, 2);
    put_le(b, 48000, 4);
    put_le(b, 48000 * 4, 4);
    put_le(b, 4, 2);
    put_le(b, 16, 2);
    for (char c : std::string("data")) b.push_back(uint8_t(c));
    put_le(b, frames * 4, 4);
    for (uint64_t i = 0; i < frames; ++i) {
      // The product stays within ±16000 and fits int16_t. Going through the signed type first
      // matters: converting a negative double straight to uint16_t is undefined.
      const auto v = uint16_t(int16_t(std::sin(i * 0.0577) * 16000));
      put_le(b, v, 2);
      put_le(b, v, 2);
    }
    return b;
  }();
  return wav;
}

// The field must carry its colon, as in "VmRSS:". atol skips the blanks after it and stops before
// the unit. A missing file or field gives 0.
long rss_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  return 0;
}

// Resets the peak so the next reading covers only what follows.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Text that does not start with a number reads as 0 and makes an empty song.
size_t song_mb() {
  const char* v = std::getenv("KSRN_BENCH_SONG_MB");
  return v ? std::strtoul(v, nullptr, 10) : 64;
}

// The process id keeps simultaneous runs apart, while save and load within one run see the same
// file.
fs::path bench_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("ksrn-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

ksrn::AudioSnapshot& big_song() {
  static ksrn::AudioSnapshot snap = [] {
    AudioBytes b(song_mb() << 20);
    // The fixed seed gives the same bytes on every run, so results stay comparable.
    std::mt19937_64 rng(7);
    for (size_t i = 0; i + 8 <= b.size(); i += 8) {
      const uint64_t r = rng();
      std::memcpy(&b[i], &r, 8);
    }
    ksrn::AudioSnapshot s;
    // The key "a1" is the one the @@AUDIO:a1@@ placeholders name. Moving the buffer avoids holding
    // the song twice.
    s["a1"] = {"audio/wav", std::make_shared<const AudioBytes>(std::move(b))};
    return s;
  }();
  return snap;
}

void BM_AudioAnalyzeTenMinutes(benchmark::State& state) {
  const auto& wav = long_wav();
  for (auto _ : state) benchmark::DoNotOptimize(ksrn::audio_peaks_task(wav, 1600));
}
BENCHMARK(BM_AudioAnalyzeTenMinutes)->Unit(benchmark::kMillisecond);

void BM_AudioWave2000Columns(benchmark::State& state) {
  const auto& wav = long_wav();
  for (auto _ : state) benchmark::DoNotOptimize(ksrn::audio_wave_task(wav, 0, 600, 2000));
}
BENCHMARK(BM_AudioWave2000Columns)->Unit(benchmark::kMillisecond);

void BM_ProjectSave(benchmark::State& state) {
  auto& snap = big_song();
  const std::string doc = R"({"clips":[{"audio":"@@AUDIO:a1@@"}]})";
  const std::string path = (bench_dir() / "big.ksrn").string();
  // Read after big_song() has filled its buffer, so the song belongs to the baseline and not to
  // the save's extra memory.
  const long before = rss_kb("VmRSS:");
  reset_peak_rss();
  for (auto _ : state) {
    auto r = ksrn::save_project_task(path, doc, snap);
    if (!r.ok()) state.SkipWithError(r.error().c_str());
  }
  // Both readings are in kB: a baseline of 100000 and a peak of 165536 give 64.
  state.counters["extra_rss_mb"] = double(rss_kb("VmHWM:") - before) / 1024;
  state.counters["song_mb"] = double(song_mb());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(path)));
}
BENCHMARK(BM_ProjectSave)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ProjectLoad(benchmark::State& state) {
  const std::string path = (bench_dir() / "big.ksrn").string();
  // Covers a run where the load benchmark is selected alone. The file is made before the baseline
  // is read, so the save counts neither in the time nor in the peak.
  if (!fs::exists(path)) (void)ksrn::save_project_task(path, R"(["@@AUDIO:a1@@"])", big_song());
  const long before = rss_kb("VmRSS:");
  reset_peak_rss();
  for (auto _ : state) {
    // A new store for each iteration, so no load can find the song left by the one before.
    auto store = std::make_unique<ksrn::SharedAudioStore>();
    auto r = ksrn::load_project_file(path, *store);
    if (!r.ok()) state.SkipWithError(r.error().c_str());
    // The song's content key is worked out after the load has answered; the store waits for it when it goes.
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.counters["extra_rss_mb"] = double(rss_kb("VmHWM:") - before) / 1024;
  state.counters["file_mb"] = double(fs::file_size(path)) / (1 << 20);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(path)));
  std::error_code ec;
  fs::remove_all(bench_dir(), ec);
}
BENCHMARK(BM_ProjectLoad)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
