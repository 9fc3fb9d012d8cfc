// LTC decoder throughput: samples per second, and how many times faster than real time that is.
#include <benchmark/benchmark.h>

#include <variant>

#include "platform/audio_wav_file.h"
#include "timecode/ltc_decoder.h"

namespace {

// Loads one fixture before the timed loop, then decodes the whole signal in each iteration; an
// unreadable file skips the benchmark with the reader's message.
void BM_LtcDecode(benchmark::State& state, const char* file) {
  auto wav = ksrn::read_wav_file(std::string(KSRN_LTC_FIXTURES) + "/" + file);
  if (auto* err = std::get_if<std::string>(&wav)) {
    state.SkipWithError(err->c_str());
    return;
  }
  const auto& audio = std::get<ksrn::WavAudio>(wav);
  size_t frames = 0;
  for (auto _ : state) {
    // A new decoder per pass, so that no pass starts with what the previous one learned from the
    // signal.
    ksrn::LtcDecoder d(static_cast<float>(audio.sample_rate));
    ksrn::ltc_decode_all(d, audio.samples, [&](const ksrn::LtcFrame&) { ++frames; });
    benchmark::DoNotOptimize(frames);
  }
  const double samples = static_cast<double>(audio.samples.size()) * static_cast<double>(state.iterations());
  state.counters["samples_per_s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
  // Dividing by the sample rate gives seconds of mono audio, and kIsRate divides that by the
  // measured time: 480,000 samples at 48 kHz are 10 s, so decoding them in 10 ms reads as 1,000.
  state.counters["x_realtime"] = benchmark::Counter(samples / audio.sample_rate, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_LtcDecode, clean_48k_25fps, "clean25.wav");
BENCHMARK_CAPTURE(BM_LtcDecode, noisy_48k_25fps, "noisy.wav");
BENCHMARK_CAPTURE(BM_LtcDecode, df_48k_2997fps, "df2997.wav");

}  // namespace
