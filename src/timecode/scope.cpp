/*
 * Turns the buffers of one input channel into a small trace, a level, an edge rate and the latest
 * timecode text. on_input_samples stores samples and decodes them as buffers arrive, and
 * scope_analyse later works on a copy and writes the state that scope_state hands out. The two
 * meet in shared statics split over several mutexes, so the analysis does not hold up the callback
 * while it computes. Clearing the samples, the decoder and the timecode together keeps one input's
 * signal from showing up under another.
 */
#include "timecode/scope.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "timecode/ltc_decoder.h"

namespace ksrn {

namespace {

constexpr size_t kPoints = 96;
// Samples and decoded timecode older than this are not shown.
constexpr nanoseconds kFresh = milliseconds(400);
// A gap between buffers longer than this starts a fresh decoder, so bits never combine across it (nor across
// a change of feed or an opening: the tail of one signal and the head of another can pass for a frame).
constexpr nanoseconds kDecoderGap = milliseconds(100);
constexpr float kLooksLtcLevel = 0.005f;

struct ScopeSelection {
  std::string device;
  std::string channel;
};

struct Statics {
  std::mutex selection_mu;
  ScopeSelection selection;
  std::atomic<uint64_t> sample_rate{48000};
  std::mutex last_callback_mu;
  std::optional<MonoTime> last_callback;
  ScopeFeed last_feed = ScopeFeed::Own;
  std::mutex samples_mu;
  std::vector<float> samples;
  std::mutex decoder_mu;
  std::optional<std::pair<LtcDecoder, uint32_t>> decoder;
  std::mutex tc_mu;  // taken last, after the decoder's or the state's lock, never before another
  std::optional<std::pair<std::string, MonoTime>> tc;
  std::mutex state_mu;
  ScopeState state;
};

// A function-local static is built on first use, and C++ makes that safe when several threads
// arrive at once.
Statics& scope_statics() {
  static Statics s;
  return s;
}

}  // namespace

std::string ltc_frame_text(uint32_t h, uint32_t m, uint32_t s, uint32_t f, bool drop) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u%c%02u", h, m, s, drop ? ';' : ':', f);
  return buf;
}

void on_input_samples(const std::vector<float>& samples, uint32_t rate, MonoTime now, ScopeFeed feed) {
  if (!SCOPE_CAPTURE.load(std::memory_order_relaxed)) return;
  auto& st = scope_statics();
  st.sample_rate.store(rate);
  bool renew;
  bool switched;
  {
    std::lock_guard lock(st.last_callback_mu);
    switched = feed != st.last_feed;
    // True for the very first buffer too. The time and the feed change under one lock, so each
    // buffer is judged against exactly the one before it.
    renew = switched || !st.last_callback || now - *st.last_callback > kDecoderGap;
    st.last_callback = now;
    st.last_feed = feed;
  }
  {
    std::lock_guard lock(st.decoder_mu);
    if (renew || !st.decoder || st.decoder->second != rate)
      st.decoder.emplace(LtcDecoder(static_cast<float>(std::max<uint32_t>(rate, 1000))), rate);
    // After a change of feed the old timecode would otherwise stay on show until it aged out. A
    // mere gap leaves it to do so.
    if (switched) {
      std::lock_guard tc_lock(st.tc_mu);
      st.tc.reset();
    }
    // Only the last frame completed in this buffer is kept, stamped with the buffer's time.
    std::optional<LtcFrame> last;
    ltc_decode_all(st.decoder->first, samples, [&](const LtcFrame& f) { last = f; });
    if (last) {
      std::lock_guard tc_lock(st.tc_mu);
      st.tc.emplace(ltc_frame_text(last->hours, last->minutes, last->seconds, last->frames, last->drop_frame), now);
    }
  }
  std::lock_guard lock(st.samples_mu);
  if (switched) st.samples.clear();
  st.samples.insert(st.samples.end(), samples.begin(), samples.end());
  // An eighth of a second, 6000 samples at 48000 Hz. Trimming waits until twice that has gathered,
  // so most buffers are appended without moving the older samples.
  const size_t keep = std::max<size_t>(rate / 8, 1024);
  if (st.samples.size() > 2 * keep) st.samples.erase(st.samples.begin(), st.samples.end() - keep);
}

void scope_analyse(const std::string& device_label, MonoTime now) {
  auto& st = scope_statics();
  const uint64_t r = std::max<uint64_t>(st.sample_rate.load(), 1);
  std::vector<float> x;
  {
    std::optional<MonoTime> last;
    {
      std::lock_guard lock(st.last_callback_mu);
      last = st.last_callback;
    }
    // Stale input leaves `x` empty, which ends as no trace, level 0 and `ok` false.
    if (last && now - *last <= kFresh) {
      std::lock_guard lock(st.samples_mu);
      x = st.samples;
    }
  }
  const size_t n = x.size();
  // The trace spans about 10 ms, 480 samples at 48000 Hz, but never fewer samples than points.
  const size_t w = std::max<size_t>(static_cast<size_t>(static_cast<float>(r) * 0.01f), kPoints);
  // Trigger on a rising zero crossing so a steady signal stands still in the trace.
  size_t start;
  if (n > 2 * w) {
    start = n - w;
    // Searches from the newest candidate backwards, so the trace is as recent as a full window
    // allows. As n > 2 * w, `k` stays at 2 or more and neither `k - 1` nor the unsigned countdown
    // can wrap. Without a crossing the last `w` samples are shown.
    for (size_t k = n - w - 1; k >= n - 2 * w + 1; --k) {
      if (x[k - 1] <= 0 && x[k] > 0) {
        start = k;
        break;
      }
    }
  } else {
    start = n > w ? n - w : 0;
  }
  const size_t end = std::min(start + w, n);
  const size_t len = end - start;

  std::vector<std::pair<float, float>> wave;
  float peak = 0;
  if (len > 0) {
    wave.reserve(kPoints);
    for (size_t i = 0; i < kPoints; ++i) {
      const size_t a = i * len / kPoints;
      // At least one sample per point: 480 samples give 5 to each, while with 48 samples
      // neighbouring points share one.
      const size_t b = std::min(std::max((i + 1) * len / kPoints, a + 1), len);
      float lo = 1, hi = -1;
      for (size_t j = a; j < b; ++j) {
        const float v = x[start + j];
        if (std::isnan(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      peak = std::max({peak, std::fabs(lo), std::fabs(hi)});
      wave.emplace_back(std::max(lo, -1.0f), std::min(hi, 1.0f));
    }
  }
  // A fifth of the trace's peak, with a floor for quiet input: a peak of 0.5 gives 0.1.
  const float threshold = std::max(0.2f * peak, 0.01f);
  int state = 0;
  size_t changes = 0;
  for (float v : x) {
    // Values between the two thresholds keep the previous state, so small noise around zero adds
    // no edges. The first departure from 0 is not counted as a change.
    const int next = v > threshold ? 1 : (v < -threshold ? -1 : state);
    if (state != 0 && next != state) ++changes;
    state = next;
  }
  // Changes divided by the seconds buffered: 500 changes in 6000 samples at 48000 Hz are 4000 per
  // second.
  const float edges = n > 0 ? static_cast<float>(changes / (static_cast<double>(n) / static_cast<double>(r))) : 0.0f;

  std::lock_guard lock(st.state_mu);
  st.state.ok = len > 0;
  st.state.level = std::min(peak, 1.0f);
  st.state.wave = std::move(wave);
  st.state.edges = edges;
  {
    std::lock_guard tc_lock(st.tc_mu);
    // A decoded timecode must be recent for `looks_ltc` to hold, and the present peak must exceed
    // the minimum as well; the edge rate plays no part.
    if (st.tc && now - st.tc->second < kFresh) {
      st.state.tc = st.tc->first;
      st.state.looks_ltc = peak > kLooksLtcLevel;
    } else {
      st.state.tc.reset();
      st.state.looks_ltc = false;
    }
  }
  st.state.device = device_label;
  // An input that could be analysed is open: an earlier failure to open one no longer applies.
  st.state.error.reset();
}

ScopeState scope_state() {
  auto& st = scope_statics();
  std::lock_guard lock(st.state_mu);
  return st.state;
}

Json scope_state_json(const ScopeState& s) {
  Json wave = Json::array();
  for (const auto& [lo, hi] : s.wave) wave.push_back(Json::array({json_f32(lo), json_f32(hi)}));
  Json out = Json::object();
  out["ok"] = s.ok;
  out["level"] = json_f32(s.level);
  out["wave"] = std::move(wave);
  out["edges"] = json_f32(s.edges);
  out["looksLtc"] = s.looks_ltc;
  out["tc"] = s.tc ? Json(*s.tc) : Json(nullptr);
  out["device"] = s.device;
  out["error"] = s.error ? Json(*s.error) : Json(nullptr);
  return out;
}

std::pair<std::string, std::string> scope_selection() {
  auto& st = scope_statics();
  std::lock_guard lock(st.selection_mu);
  return {st.selection.device, st.selection.channel};
}

// The time of the last callback stays, but with the decoder gone the next buffer builds a new one
// whatever the gap.
void scope_forget_input() {
  auto& st = scope_statics();
  {
    std::lock_guard lock(st.samples_mu);
    st.samples.clear();
  }
  {
    std::lock_guard lock(st.decoder_mu);
    st.decoder.reset();
  }
  std::lock_guard lock(st.tc_mu);
  st.tc.reset();
}

void set_scope_state(ScopeState state) {
  auto& st = scope_statics();
  std::lock_guard lock(st.state_mu);
  st.state = std::move(state);
}

void store_scope_selection(const std::string& device, const std::string& channel) {
  auto& st = scope_statics();
  std::lock_guard lock(st.selection_mu);
  st.selection = {device, channel};
}

void reset_scope() {
  auto& st = scope_statics();
  // Switched off first, so that later buffers return early instead of refilling what is cleared
  // below.
  SCOPE_CAPTURE = false;
  {
    std::lock_guard lock(st.selection_mu);
    st.selection = {};
  }
  st.sample_rate = 48000;
  {
    std::lock_guard lock(st.last_callback_mu);
    st.last_callback.reset();
    st.last_feed = ScopeFeed::Own;
  }
  {
    std::lock_guard lock(st.samples_mu);
    st.samples.clear();
  }
  {
    std::lock_guard lock(st.decoder_mu);
    st.decoder.reset();
  }
  {
    std::lock_guard lock(st.tc_mu);
    st.tc.reset();
  }
  std::lock_guard lock(st.state_mu);
  st.state = {};
}

}  // namespace ksrn
