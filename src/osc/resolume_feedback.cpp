/*
 * Turns incoming OSC reports into timed tables and answers questions about them. track unpacks
 * bundles and hands single messages to track_message, which sorts them by address suffix: column
 * settings go to one table, clip reports to two, one for the time of a report and one for its
 * value. note_connect_sent fills a ring that track_message consults, so a connect must be noted
 * before the reports it can make stale are tracked. Tables lock separately, so a reader may see
 * one updated before another.
 */
#include "osc/resolume_feedback.h"

#include "osc/osc_text.h"

namespace ksrn {
namespace {

// Keeps the tables small without per-entry expiry: a full table starts over.
constexpr size_t kTableLimit = 4096;
// Resolume may still report the pre-trigger "not connected" this long after our connect.
constexpr auto kStaleDisconnectWindow = milliseconds(250);

constexpr std::string_view kIgnoreSuffix = "/ignorecolumntrigger";
constexpr std::string_view kConnectedSuffix = "/connected";

// The setting of an ignore-column-trigger report; nothing for an argument type that carries none.
std::optional<bool> column_setting(const std::vector<OscValue>& args) {
  if (args.empty()) return std::nullopt;
  const OscValue& a = args[0];
  switch (a.tag) {
    case 'i':
    case 'h': return a.i != 0;
    case 'f':
    case 'd': return a.f > 0.5;
    case 'T': return true;
    case 'F': return false;
    default: return std::nullopt;
  }
}

// B is a clip base address when it ends in /clips/<u32> and has "/layers/" before that.
bool is_clip_base(std::string_view b) {
  // In "/composition/layers/2/clips/7" the last slash is at 27, so the six characters from 21 are
  // "/clips". The test for slash < 6 keeps slash - 6 from wrapping around.
  const size_t slash = b.rfind('/');
  if (slash == std::string_view::npos || slash < 6) return false;
  if (!parse_u32_text(b.substr(slash + 1))) return false;
  if (b.substr(slash - 6, 6) != "/clips") return false;
  const size_t layers = b.find("/layers/");
  return layers != std::string_view::npos && layers < slash;
}

// A stored 2 or NaN gives 0 here, while clip_disconnected_since accepts only values up to 1.
int connected_class(double v) { return v >= 3 ? 1 : 0; }

}  // namespace

template <class V>
void ResolumeFeedback::Table<V>::put(std::string_view key, V value) {
  std::lock_guard lock(mu);
  // Set under the lock, before the entry goes in: a reader that sees true must then wait for the
  // lock, and so looks only after the store. It stays true when the map is cleared.
  filled.store(true, std::memory_order_release);
  if (map.size() > kTableLimit) map.clear();
  if (auto it = map.find(key); it != map.end())
    it->second = std::move(value);
  else
    map.emplace(key, std::move(value));
}

template <class V>
std::optional<V> ResolumeFeedback::Table<V>::get(std::string_view key) const {
  if (!filled.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard lock(mu);
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

void ResolumeFeedback::RecentConnects::put(std::span<const ClipKey> clips, const Clock& clock) {
  std::lock_guard lock(mu);
  const MonoTime now = clock.now();
  for (ClipKey clip : clips) {
    ring[next] = {clip, now};
    next = (next + 1) % kSlots;
  }
}

bool ResolumeFeedback::RecentConnects::any_since(ClipKey clip, MonoTime since) const {
  std::lock_guard lock(mu);
  for (size_t back = 1; back <= kSlots; ++back) {
    // Walks back from the newest entry: with next at 0, back = 1 gives slot 4095, the one written
    // last. Time order lets the walk stop at the first entry that is too old.
    const auto& [key, at] = ring[(next + kSlots - back) % kSlots];
    if (!(at > since)) return false;  // older ones are older still
    if (key == clip) return true;
  }
  return false;
}

std::optional<double> is_connected_feedback(const std::string& address, const std::vector<OscValue>& args) {
  const std::string a = ascii_lower(address);
  if (a.size() < 13 || !a.starts_with("/composition/") || !a.ends_with(kConnectedSuffix) || args.empty())
    return std::nullopt;
  const OscValue& first = args[0];
  if (auto n = first.number()) return *n;
  if (first.is_bool()) return first.tag == 'T' ? 1.0 : 0.0;
  return std::nullopt;
}

void ResolumeFeedback::track(const OscPacket& packet, int depth) {
  // Bounds the recursion on nested bundles: the outermost packet has depth 0, and elements deeper
  // than 8 are dropped.
  if (depth > 8) return;
  if (const auto* bundle = std::get_if<OscBundle>(&packet)) {
    for (const auto& element : bundle->elements) track(element, depth + 1);
    return;
  }
  track_message(std::get<OscMessage>(packet));
}

void ResolumeFeedback::track_message(const OscMessage& msg) {
  const std::string a = ascii_lower(msg.address);
  // 40 is the 20 characters of either prefix plus the 20 of the suffix, so the two cannot share a
  // slash. "/composition/layers/3/ignorecolumntrigger" is stored under "/composition/layers/3".
  if (a.size() > kIgnoreSuffix.size() && a.ends_with(kIgnoreSuffix) && a.size() >= 40 &&
      (a.starts_with("/composition/layers/") || a.starts_with("/composition/groups/"))) {
    if (auto setting = column_setting(msg.args)) {
      ignore_column_trigger_.put(a.substr(0, a.size() - kIgnoreSuffix.size()), *setting);
      return;
    }
  }
  const auto value = is_connected_feedback(a, msg.args);
  if (!value) return;
  const std::string base = a.substr(0, a.size() - kConnectedSuffix.size());
  if (!is_clip_base(base)) return;
  const MonoTime now = clock_.now();
  // Stored before the stale test, so a dropped disconnect still counts as a report for
  // clip_connected_feedback_since.
  connected_feedback_.put(base, now);
  if (*value <= 1) {
    // With a connect noted at 1000 ms, a 0 arriving at 1200 is dropped (1000 > 950), but one at
    // 1250 is stored, since 1000 > 1000 fails.
    if (connect_sent_.any_since(clip_key(base), now - kStaleDisconnectWindow)) return;
  }
  clip_state_.put(base, ClipFeedback{*value, now});
  // Counted after the store: a reader that sees the new count finds the report.
  if (*value <= 1) disconnect_reports_.fetch_add(1, std::memory_order_release);
}

void ResolumeFeedback::note_connect_sent(std::span<const ClipKey> clips) { connect_sent_.put(clips, clock_); }

bool ResolumeFeedback::clip_connected_feedback_since(const std::string& clip, MonoTime since) const {
  auto at = connected_feedback_.get(clip);
  return at && *at > since;
}

bool ResolumeFeedback::clip_disconnected_since(const std::string& clip, MonoTime since) const {
  auto s = clip_state_.get(clip);
  return s && s->value <= 1 && s->at > since;
}

bool ResolumeFeedback::clip_connected_since(const std::string& clip, MonoTime since) const {
  auto s = clip_state_.get(clip);
  return s && s->value >= 3 && s->at > since;
}

int ResolumeFeedback::clip_state_since(const std::string& clip, MonoTime since) const {
  auto s = clip_state_.get(clip);
  // A report stamped exactly at since counts as old, as in the other _since tests.
  if (!s || !(s->at > since)) return 2;
  return connected_class(s->value);
}

int ResolumeFeedback::clip_is_connected(const std::string& clip) const {
  auto s = clip_state_.get(clip);
  return s ? connected_class(s->value) : 2;
}

std::optional<bool> ResolumeFeedback::ignore_column_trigger(std::string_view layer_or_group) const {
  return ignore_column_trigger_.get(layer_or_group);
}

namespace {
ClockSlot& feedback_clock() {
  static ClockSlot* slot = new ClockSlot;
  return *slot;
}
}  // namespace

ResolumeFeedback& resolume_feedback() {
  static ResolumeFeedback* tables = new ResolumeFeedback(feedback_clock());
  return *tables;
}

// The tables hold a reference to the slot, not to the clock in it, so a change also reaches tables
// already made.
void set_resolume_feedback_clock(Clock* clock) { feedback_clock().set(clock); }

}  // namespace ksrn
