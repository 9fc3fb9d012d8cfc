/*
 * Measures by how many milliseconds a recorded input leads or trails its expected song position.
 * estimate_song_offset cuts a window from the song that is reach_ms longer than the recording on
 * both sides, brings both to 8 kHz mono and passes them through onset_envelope. It then correlates
 * the two envelopes lag by lag; the best lag gives the advance, while score and ratio tell how
 * clear the match is. Failures return as text in the variant.
 */
#include "timecode/song_offset.h"

#include <algorithm>
#include <cmath>

#include "project/pcm_reader.h"

namespace ksrn {

namespace {

constexpr double kRate8k = 8000;
constexpr size_t kPointSamples = 8;        // one envelope point per millisecond at 8 kHz
constexpr size_t kOnsetMean = 40;          // onsets stand out against the mean of the last 40 ms
constexpr size_t kMinPoints = 200;         // less than 0.2 s of envelope compares nothing
constexpr long kSidePeakMs = 26;           // the runner-up must lie at least this far from the best lag
constexpr double kNoRunnerUp = 99;
constexpr const char* kNotPcm = "the song is not a WAV / AIFF file (convert it to WAV to measure)";
constexpr const char* kNothing = "nothing to compare (silence?)";

// Averages the input samples that fall into each output sample's time slice: at 48 kHz, output 1
// is the mean of inputs 6 to 11.
std::vector<float> to_8k(const std::vector<float>& x, uint32_t rate) {
  if (rate == 8000) return x;
  const size_t n = x.size();
  const double r = rate;
  const size_t out_n = static_cast<size_t>(std::floor(static_cast<double>(n) * kRate8k / r));
  std::vector<float> out(out_n);
  for (size_t y = 0; y < out_n; ++y) {
    const size_t a = static_cast<size_t>(r * static_cast<double>(y) / kRate8k);
    const size_t b = static_cast<size_t>(r * static_cast<double>(y + 1) / kRate8k);
    // At least one sample is taken, so a rate below 8 kHz repeats inputs instead of dividing by
    // zero: at 4 kHz, outputs 0 and 1 both use input 0.
    const size_t e = std::max(std::min(b, n), a + 1);
    float sum = 0;
    for (size_t i = std::min(a, n); i < std::min(e, n); ++i) sum += x[i];
    out[y] = sum / static_cast<float>(e - a);
  }
  return out;
}

float float_sum(const float* p, size_t n) {
  float s = 0;
  for (size_t i = 0; i < n; ++i) s += p[i];
  return s;
}

}  // namespace

std::vector<float> onset_envelope(const std::vector<float>& x) {
  const size_t a = x.size() / kPointSamples;
  std::vector<float> e(a);
  for (size_t i = 0; i < a; ++i) {
    float s = 0;
    for (size_t k = 0; k < kPointSamples; ++k) s += std::fabs(x[kPointSamples * i + k]);
    // The logarithm evens out loudness: silence gives 0, a mean level of 0.005 gives 0.69 and 0.5
    // gives 4.6.
    e[i] = std::log(s * 0.125f * 200.0f + 1.0f);
  }
  // Smooths into a copy because each mean needs its neighbours' unsmoothed values; the two end
  // points stay as they are.
  std::vector<float> sm = e;
  if (a >= 3)
    for (size_t i = 1; i + 1 < a; ++i) sm[i] = (e[i - 1] + e[i] + e[i + 1]) / 3.0f;
  std::vector<float> out(a);
  float sum = 0;
  for (size_t i = 0; i < a; ++i) {
    sum += sm[i];
    if (i >= kOnsetMean) sum -= sm[i - kOnsetMean];
    // The mean includes the current point, and early points divide by the fewer seen so far. After
    // 39 points at 1, a 3 gives 3 - 42/40 = 1.95, while a fall gives 0.
    out[i] = std::max(sm[i] - sum / static_cast<float>(std::min(i + 1, kOnsetMean)), 0.0f);
  }
  return out;
}

std::variant<SongOffset, std::string> estimate_song_offset(const std::vector<float>& recording, uint32_t rate,
                                                          std::span<const uint8_t> song, double song_t,
                                                          double reach_ms) {
  const std::vector<float> rec = to_8k(recording, rate);
  auto info = parse_wav_header(song);
  if (!info) info = parse_aiff_header(song);
  if (!info) return std::string(kNotPcm);
  const uint64_t bytes = info->encoding.sample_bytes();
  const uint64_t channels = std::max<uint16_t>(info->channels, 1);
  // A block must hold one sample per channel, and a zero block size would break the frame count's
  // division.
  if (info->block_align == 0 || info->block_align < bytes * channels) return std::string(kNotPcm);

  // The song window at 8 kHz, reach_ms before the recording's expected start to reach_ms past its end.
  const double len = std::round((2 * reach_ms / 1000 + static_cast<double>(rec.size()) / kRate8k) * kRate8k);
  const size_t l8 = static_cast<size_t>(std::max(len, 1.0));
  const double t0 = song_t - reach_ms / 1000;
  const double rs = std::max<uint32_t>(info->sample_rate, 1);
  const uint64_t frames = info->data.size() / info->block_align;
  std::vector<float> window(l8, 0.0f);
  for (size_t k = 0; k < l8; ++k) {
    const double s = (t0 + static_cast<double>(k) / kRate8k) * rs;
    const double e = (t0 + static_cast<double>(k + 1) / kRate8k) * rs;
    // Parts of the window before the song's start or past its end stay silent, so lags keep their
    // meaning near either edge.
    if (s >= static_cast<double>(frames) || e <= 0) continue;
    const uint64_t a = static_cast<uint64_t>(std::floor(std::max(s, 0.0)));
    const uint64_t b = std::max<uint64_t>(std::min<uint64_t>(frames, static_cast<uint64_t>(std::floor(e))), a + 1);
    float sum = 0;
    uint64_t taken = 0;
    for (uint64_t f = a; f < b; ++f) {
      for (uint64_t j = 0; j < channels; ++j) {
        const uint64_t at = f * info->block_align + j * bytes;
        if (at + bytes > info->data.size()) continue;
        sum += decode_sample(info->data.subspan(at, bytes), info->encoding);
        ++taken;
      }
    }
    window[k] = taken ? sum / static_cast<float>(taken) : 0.0f;
  }

  const std::vector<float> ein = onset_envelope(rec);
  const std::vector<float> es = onset_envelope(window);
  const size_t v = ein.size(), ws = es.size();
  // The recording must fit inside the window at least once; otherwise ws - v below would wrap.
  if (v < kMinPoints || ws < v) return std::string(kNothing);
  const float m = float_sum(ein.data(), v) / static_cast<float>(v);
  std::vector<float> c(v);
  double p = 0;
  for (size_t i = 0; i < v; ++i) {
    c[i] = ein[i] - m;
    p += static_cast<double>(c[i]) * static_cast<double>(c[i]);
  }
  // A recording with a flat envelope has no shape to match and would make the correlation divide
  // by almost zero.
  if (std::sqrt(p) < 1e-9) return std::string(kNothing);

  const long k = static_cast<long>(std::floor(reach_ms));
  // One lag is one millisecond, and the bound by ws - v keeps w[i] inside the song's envelope.
  const size_t lmax = std::min(static_cast<size_t>(2 * k), ws - v);
  std::vector<double> r(lmax + 1, 0.0);
  for (size_t lag = 0; lag <= lmax; ++lag) {
    const float* w = es.data() + lag;
    // The song's mean is taken afresh for each lag, since a different stretch lies under the
    // recording.
    const float mw = float_sum(w, v) / static_cast<float>(v);
    double num = 0, den = 0;
    for (size_t i = 0; i < v; ++i) {
      const double d = static_cast<double>(w[i] - mw);
      num += static_cast<double>(c[i]) * d;
      den += d * d;
    }
    // A flat stretch of the song correlates with nothing.
    r[lag] = den > 1e-12 ? num / (std::sqrt(p) * std::sqrt(den)) : 0.0;
  }
  size_t best = 0;
  for (size_t lag = 0; lag <= lmax; ++lag)
    if (r[lag] >= r[best]) best = lag;  // ties go to the larger lag
  double runner_up = 0;
  // Lags close to the peak score nearly as high and would pull the ratio towards 1, so they do not
  // count as rivals.
  for (size_t lag = 0; lag <= lmax; ++lag)
    if (std::labs(static_cast<long>(lag) - static_cast<long>(best)) >= kSidePeakMs) runner_up = std::max(runner_up, r[lag]);
  SongOffset out;
  out.score = r[best];
  out.ratio = runner_up > 1e-6 ? out.score / runner_up : kNoRunnerUp;
  // Lag k is perfect alignment: with a reach of 500, a best lag of 530 means the input already
  // plays what was expected 30 ms later, so the advance is +30.
  out.advance_ms = static_cast<double>(static_cast<long>(best) - k);
  return out;
}

}  // namespace ksrn
