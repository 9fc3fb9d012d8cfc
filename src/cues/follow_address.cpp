/*
 * Works out from one follow record how long it runs, where its clip stands at a given frame, and
 * the OSC messages that put it there. Frames become seconds through the rate, seconds become a
 * position from 0 to 1 through a PositionLaw, and that value goes out under the clip's address,
 * once per target. Lists with several kinds of message are appended in the order they are to be
 * sent. Most builders share one address buffer per thread, so an address has to be used up before
 * the next is written.
 */
#include "cues/follow_address.h"

#include <cmath>

#include "cues/frame_math.h"
#include "cues/spare_messages.h"
#include "util/text.h"

namespace ksrn {

namespace {
constexpr std::string_view kPosition = "/transport/position";
// Appended after kPosition, not in its place: direction messages go to the clip address, then
// "/transport/position", then this.
constexpr std::string_view kDirection = "/behaviour/playdirection";

// Returns a view into the argument, which has to outlive it. A text of slashes alone becomes
// empty.
std::string_view trim_trailing_slashes(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == '/') --n;
  return s.substr(0, n);
}

// The clip's address with its case kept (base without trailing slashes, else the layer/clip form) and then
// `tail` and `suffix`, written over `out`: follows send these on most passes, and the buffer keeps its storage.
void write_clip_address(std::string& out, const SchedFollow& f, std::string_view tail = {}, std::string_view suffix = {}) {
  out.clear();
  if (!f.base.empty()) {
    out += trim_trailing_slashes(f.base);
  } else {
    out += "/composition/layers/";
    out += std::to_string(f.layer);
    out += "/clips/";
    out += std::to_string(f.clip);
  }
  out += tail;
  out += suffix;
}

std::string clip_address_as_sent(const SchedFollow& f, std::string_view tail = {}, std::string_view suffix = {}) {
  std::string out;
  write_clip_address(out, f, tail, suffix);
  return out;
}

void append_to_targets(std::vector<SchedMsg>& out, const SchedFollow& f, std::string_view address, const OscArg& arg) {
  for (const Target& t : f.targets) append_message(out, t, address, arg);
}

std::vector<SchedMsg> to_targets(const SchedFollow& f, std::string_view address, const OscArg& arg) {
  std::vector<SchedMsg> out = spare_message_list();
  out.reserve(f.targets.size());
  append_to_targets(out, f, address, arg);
  return out;
}

// The address of a list being built: one buffer per thread, so building allocates nothing for it.
std::string& address_buffer() {
  // The next write on this thread replaces the text, so callers must not hold the reference across
  // another build, nor pass a suffix that views this buffer.
  thread_local std::string buffer;
  return buffer;
}

// Lists of several kinds are built in one list.
void append_follow_messages(std::vector<SchedMsg>& out, const SchedFollow& f, std::string_view suffix, const OscArg& arg) {
  std::string& address = address_buffer();
  write_clip_address(address, f, kPosition, suffix);
  append_to_targets(out, f, address, arg);
}

OscArg position_arg(const SchedFollow& f, double t) {
  return OscArg::Float(static_cast<float>(follow_position_at(f, t)));
}
}  // namespace

// A NaN fps fails the comparison as well and falls back to 25.
double follow_rate(const SchedFollow& f) { return f.fps > 0 ? f.fps : 25.0; }

int64_t follow_span(const SchedFollow& f) {
  const double r = follow_rate(f);
  int64_t c = 0;
  // Rounding up keeps a partly filled last frame: 25 fps and 10.02 s make 250.5, so 251 frames,
  // unless dur is longer. Without secs, a follow that is not exact gets 45000 frames at 25 fps.
  if (f.secs > 0)
    c = ceil_i64(r * f.secs);
  else if (!f.exact)
    c = f64_to_i64(r * 1800);
  return std::max<int64_t>({1, f.dur, c});
}

int64_t follow_end_frame(const SchedFollow& f) {
  // Piano follows end with dur alone; secs and the 30-minute fallback play no part. The end is the
  // first frame after the follow.
  if (f.piano) return sat_add(f.frame, std::max<int64_t>(f.dur, 1));
  return sat_add(f.frame, follow_span(f));
}

int64_t follow_end_margin(const SchedFollow& f) {
  // Eight hundredths of a second, rounded up: 2 frames at 25 fps, 5 at 60, and at least 1 at very
  // low rates.
  if (f.fps > 0) return std::max<int64_t>(ceil_i64(f.fps * 8 / 100), 1);
  return 2;
}

FrameSpan follow_end_margin_frames(const SchedFollow& f) {
  if (f.piano || f.mode == "once" || f.mode == "hold") return {};
  const int64_t m = follow_end_margin(f);
  const int64_t span = follow_span(f);
  const int64_t end = sat_add(f.frame, span);
  // span > 4m, computed without overflow: m <= ceil(fps*0.08) may be huge for absurd rates.
  if (m > span / 4 || (m == span / 4 && span % 4 == 0)) return {};
  // A span of exactly four margins gets none. At 25 fps the margin is 2 frames, so span 8 has none
  // while span 9 has its frames 7 and 8, counted from 0.
  return {sat_sub(end, m), end};
}

bool follow_in_end_margin(const SchedFollow& f, int64_t frame) { return follow_end_margin_frames(f).contains(frame); }

double follow_clip_length(const SchedFollow& f) {
  if (f.secs > 0) return f.secs;
  return static_cast<double>(std::max<int64_t>(f.dur, 1)) / follow_rate(f);
}

// Returns a reference into the record, so the record must outlive it; follow_catch_up keeps views
// of these keys.
const std::string& follow_key(const SchedFollow& f) { return f.src.empty() ? f.id : f.src; }

std::string follow_clip_address(const SchedFollow& f) {
  if (!f.base.empty()) return ascii_lower(trim_trailing_slashes(f.base));
  return "/composition/layers/" + std::to_string(f.layer) + "/clips/" + std::to_string(f.clip);
}

std::string follow_layer_address(const SchedFollow& f) {
  std::string clip = follow_clip_address(f);
  const size_t at = clip.find("/clips/");
  // An address without "/clips/" counts as its own layer; "/composition/layers/3/clips/7" gives
  // "/composition/layers/3".
  return at == std::string::npos ? clip : clip.substr(0, at);
}

std::vector<SchedMsg> follow_messages(const SchedFollow& f, std::string_view suffix, const OscArg& arg) {
  std::string& address = address_buffer();
  write_clip_address(address, f, kPosition, suffix);
  return to_targets(f, address, arg);
}

std::vector<SchedMsg> follow_direction(const SchedFollow& f, int32_t d) { return follow_messages(f, kDirection, OscArg::Int(d)); }

PositionLaw follow_position_law(const SchedFollow& f) {
  PositionLaw law;
  law.frame = f.frame;
  law.rate = follow_rate(f);
  law.length = follow_clip_length(f);
  // Any other mode, "random" included, keeps the loop shape.
  if (f.mode == "bounce")
    law.shape = PositionLaw::Shape::kBounce;
  else if (f.mode == "once" || f.mode == "hold")
    law.shape = PositionLaw::Shape::kOnce;
  return law;
}

double follow_position_at(const PositionLaw& law, double t) {
  const double len = law.length;
  if (!(len > 0)) return 0;
  // std::max would pass a NaN first argument through, hence the separate test. Times before the
  // start count as 0.
  const double x = std::isnan(t) ? 0 : std::max(t, 0.0);
  double p;
  if (law.shape == PositionLaw::Shape::kBounce) {
    // One round trip lasts 2 * len: with len 10, second 13 is 3 s into the way back and gives 0.7.
    const double q = std::fmod(x, 2 * len);
    p = (q > len ? 2 * len - q : q) / len;
  } else if (law.shape == PositionLaw::Shape::kOnce) {
    // Past the end this exceeds 1, and the clamp below holds the clip on its last position.
    p = x / len;
  } else if (x < len) {
    p = x / len;
  } else {
    const double q = std::fmod(x, len);
    // Less than a millionth of a frame before the end of a cycle is the start of the next one.
    p = law.rate * (len - q) < 0.000001 ? 0 : q / len;
  }
  return std::clamp(p, 0.0, 1.0);
}

double follow_position_at(const SchedFollow& f, double t) { return follow_position_at(follow_position_law(f), t); }

std::vector<SchedMsg> follow_position_message(const SchedFollow& f, double t) {
  return follow_messages(f, "", position_arg(f, t));
}

double follow_time_at(const PositionLaw& law, int64_t frame) {
  return static_cast<double>(std::max<int64_t>(sat_sub(frame, law.frame), 0)) / law.rate + 0.001;
}

double follow_time_at(const SchedFollow& f, int64_t frame) {
  // Length and shape can stay unset because only frame and rate are read.
  return follow_time_at(PositionLaw{.frame = f.frame, .rate = follow_rate(f)}, frame);
}

std::vector<SchedMsg> follow_position_messages_at(const SchedFollow& f, bool tracked, int64_t frame) {
  if (!tracked) return {};
  return follow_position_message(f, follow_time_at(f, frame));
}

std::vector<SchedMsg> follow_playdirection_messages(const SchedFollow& f, int64_t frame) {
  int32_t dir = 2;
  if (f.mode == "bounce" && f.secs > 0) {
    const double t = static_cast<double>(std::max<int64_t>(sat_sub(frame, f.frame), 0)) / follow_rate(f);
    // The turning point itself still counts as forward. With secs 10 at 25 fps, frame 250 after
    // the start gives 2 and frame 300, at 12 s, gives 0.
    if (std::fmod(t, 2 * f.secs) > f.secs) dir = 0;
  }
  return follow_direction(f, dir);
}

std::vector<SchedMsg> follow_park_messages(const SchedFollow& f, bool tracked) {
  std::vector<SchedMsg> out = spare_message_list();
  out.reserve(2 * f.targets.size());
  append_follow_messages(out, f, kDirection, OscArg::Int(1));
  if (tracked && f.mode != "random") {
    // Aims at the last frame inside the span: a 10 s loop at 25 fps with a span of 250 parks at
    // 249 / 25 + 0.001 = 9.961 s, position 0.9961.
    const double t = static_cast<double>(sat_sub(sat_sub(follow_end_frame(f), 1), f.frame)) / follow_rate(f) + 0.001;
    append_follow_messages(out, f, "", position_arg(f, t));
  }
  return out;
}

std::vector<SchedMsg> follow_pause_at_messages(const SchedFollow& f, bool tracked, int64_t frame) {
  // Without a tracked position there is none to restore, so the clip is only paused.
  if (!tracked || f.mode == "random") return follow_direction(f, 1);
  const OscArg position = position_arg(f, follow_time_at(f, frame));
  std::vector<SchedMsg> out = spare_message_list();
  out.reserve(4 * f.targets.size());
  // The order matters: position, play, pause, then the same position again, so the list ends with
  // the clip paused there. Each kind goes to every target before the next kind begins.
  append_follow_messages(out, f, "", position);
  append_follow_messages(out, f, kDirection, OscArg::Int(2));
  append_follow_messages(out, f, kDirection, OscArg::Int(1));
  append_follow_messages(out, f, "", position);
  return out;
}

std::vector<SchedMsg> follow_connect_messages(const SchedFollow& f) {
  return to_targets(f, clip_address_as_sent(f, "/connect"), OscArg::Int(1));
}

std::vector<SchedMsg> follow_connected_query_messages(const SchedFollow& f) {
  // The "?" asks Resolume to report the value rather than set it; gated follows wait for that
  // answer.
  return to_targets(f, follow_clip_address(f) + "/connected", OscArg::Str("?"));
}

}  // namespace ksrn
