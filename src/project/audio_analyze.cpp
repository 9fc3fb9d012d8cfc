#include "project/audio_analyze.h"

#include <algorithm>
#include <cmath>

#include "project/pcm_reader.h"

namespace ksrn {
namespace {

constexpr uint64_t kLongSpan = 8191;   // a span longer than this is sampled
constexpr uint64_t kSpanVisits = 4096; // ...at about this many frames

// The song's samples as frames, with the sample skipped that would not lie entirely inside the data.
struct Frames {
  PcmInfo info;
  uint32_t sample_bytes;
  uint64_t count;

  // Sample of channel c in frame f, or nullopt when its bytes would run past the data.
  std::optional<float> sample(uint64_t f, uint32_t c) const {
    const uint64_t at = f * info.block_align + uint64_t(c) * sample_bytes;
    if (at > info.data.size() || info.data.size() - at < sample_bytes) return std::nullopt;
    return decode_sample(info.data.subspan(at, sample_bytes), info.encoding);
  }
};

std::optional<Frames> read_frames(std::span<const uint8_t> song) {
  auto info = parse_pcm_header(song);
  if (!info || info->block_align == 0) return std::nullopt;
  const uint32_t s = info->encoding.sample_bytes();
  return Frames{*info, s, info->data.size() / info->block_align};
}

uint64_t step_for(uint64_t span) { return span > kLongSpan ? span / kSpanVisits : 1; }

// A column narrower than a frame still reads one frame, so a call's work grows with columns times channels
// whatever the song's length: a column's mean is taken over at most this many channels, evenly spread.
constexpr uint32_t kWaveChannels = 64;

}  // namespace

std::optional<Json> audio_peaks_task(std::span<const uint8_t> song, std::optional<uint32_t> requested) {
  auto frames = read_frames(song);
  if (!frames) return std::nullopt;
  const Frames& fr = *frames;
  const uint32_t n = std::clamp<uint32_t>(requested.value_or(1600), 16, 20000);
  if (fr.info.block_align < uint64_t(fr.sample_bytes) * fr.info.channels) return std::nullopt;
  const uint64_t F = fr.count;
  Json peaks = Json::array();
  for (uint32_t i = 0; i < n; ++i) {
    float value = 0.0f;
    if (F > 0) {
      // i * F cannot overflow: F < 2^64 / 20000 for any byte count a process can hold.
      const uint64_t start = uint64_t(i) * F / n;
      const uint64_t end = std::min(std::max((uint64_t(i) + 1) * F / n, start + 1), F);
      const uint64_t step = step_for(end - start);
      float peak = 0.0f;
      for (uint64_t f = start; f < end; f += step) {
        for (uint32_t c = 0; c < fr.info.channels; ++c) {
          if (auto v = fr.sample(f, c)) peak = std::max(peak, std::fabs(*v));
        }
      }
      value = std::round(std::min(peak, 1.0f) * 1000.0f) / 1000.0f;
    }
    peaks.push_back(json_f32(value));
  }
  Json out = Json::object();
  out["duration"] = json_f64(double(F) / double(fr.info.sample_rate));
  out["peaks"] = std::move(peaks);
  out["sampleRate"] = fr.info.sample_rate;
  out["channels"] = fr.info.channels;
  return out;
}

std::vector<uint8_t> audio_wave_task(std::span<const uint8_t> song, double t0, double t1, uint32_t cols) {
  auto frames = read_frames(song);
  if (!frames) return {};
  const Frames& fr = *frames;
  const uint64_t count = std::min<uint64_t>(cols == 0 ? 1 : cols, 2'000'000);
  const uint32_t C = std::max<uint32_t>(fr.info.channels, 1);
  if (fr.info.block_align < uint64_t(fr.sample_bytes) * C) return {};
  const uint32_t used = std::min(C, kWaveChannels);
  std::vector<uint32_t> channels(used);
  for (uint32_t j = 0; j < used; ++j) channels[j] = uint32_t(uint64_t(j) * C / used);
  std::vector<uint8_t> out(count * 3, 0);
  if (!(t0 < t1)) return out;
  const double R = std::max<double>(fr.info.sample_rate, 1.0);
  const double dt = (t1 - t0) / double(count);
  const double F = double(fr.count);
  for (uint64_t i = 1; i <= count; ++i) {
    const double b = std::floor((t0 + dt * double(i - 1)) * R);
    const double e = std::floor((t0 + dt * double(i)) * R);
    if (!(e > 0) || !(b < F)) continue;
    const uint64_t start = b > 0 ? uint64_t(b) : 0;
    uint64_t end = uint64_t(std::min(F, std::max(e, b + 1)));
    end = std::max(end, start + 1);
    const uint64_t step = step_for(end - start);
    float lo = 0, hi = 0;
    double sum = 0;
    uint64_t k = 0;
    for (uint64_t f = start; f < end; f += step) {
      float m = 0;
      for (uint32_t c : channels) m += fr.sample(f, c).value_or(0.0f);
      m /= float(used);
      if (k == 0 || m < lo) lo = m;
      if (k == 0 || m > hi) hi = m;
      sum += double(m) * double(m);
      ++k;
    }
    const auto to_signed = [](float v) { return static_cast<uint8_t>(static_cast<int8_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 127.0f))); };
    uint8_t* col = &out[(i - 1) * 3];
    col[0] = to_signed(lo);
    col[1] = to_signed(hi);
    col[2] = static_cast<uint8_t>(std::min<long>(std::lround(std::min(std::sqrt(sum / double(k)), 1.0) * 255.0), 255));
  }
  return out;
}

}  // namespace ksrn
