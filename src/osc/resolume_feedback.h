#pragma once
// Resolume's reports of its composition, kept for the cue engine: each clip's last "connected" value, the
// time of each clip's last connected report, and each layer's or group's ignore-column-trigger setting.
//
// Keys are lower-case: a clip base address is /composition/layers/L/clips/C. Connected values: 3 or more is
// connected, 1 or less disconnected, anything else (2, NaN) neither. A "not connected" report that comes
// within 250 ms after we sent a connect to that clip is not stored: Resolume may still report the state
// from before our trigger.
#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "osc/clip_key.h"
#include "osc/osc_packet.h"
#include "util/clock.h"

namespace ksrn {

class ResolumeFeedback {
 public:
  explicit ResolumeFeedback(Clock& clock) : clock_(clock) {}

  void track(const OscPacket& packet, int depth = 0);
  // We just sent these clips (clip_key each) a connect.
  void note_connect_sent(std::span<const ClipKey> clips);

  bool clip_connected_feedback_since(const std::string& clip, MonoTime since) const;
  bool clip_disconnected_since(const std::string& clip, MonoTime since) const;
  bool clip_connected_since(const std::string& clip, MonoTime since) const;
  int clip_state_since(const std::string& clip, MonoTime since) const;  // 2 none, 1 connected, 0 not
  int clip_is_connected(const std::string& clip) const;                 // 2 none, 1 connected, 0 not
  std::optional<bool> ignore_column_trigger(std::string_view layer_or_group) const;
  // How many disconnect reports were stored so far: while it stands still, no answer of
  // clip_disconnected_since can have turned true.
  uint64_t disconnect_reports() const { return disconnect_reports_.load(std::memory_order_acquire); }

 private:
  struct ClipFeedback {
    double value;
    MonoTime at;
  };
  // Looked up by views too: the follow passes ask with addresses they hold as views, many times a step.
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Sized for a large composition up front: a table grows by one entry per clip or layer first heard of,
  // and growing past its bucket count rehashes every entry inside a cue step on a timing thread.
  static constexpr size_t kReservedEntries = 4096;
  template <class V>
  struct Table {
    Table() { map.reserve(kReservedEntries); }
    mutable std::mutex mu;
    std::unordered_map<std::string, V, KeyHash, std::equal_to<>> map;
    // Whether anything was ever stored, read without the lock: a composition that never reported a setting
    // is asked about it for whole columns of follows at once, and each lookup took the lock and hashed.
    std::atomic<bool> filled{false};
    void put(std::string_view key, V value);
    std::optional<V> get(std::string_view key) const;
  };
  void track_message(const OscMessage& msg);

  // Our connects, newest last, for the 250 ms in which they make a "not connected" report stale. A ring of
  // keys written in place: a column notes 16 connects in one cue step, and a hash table entry for each, with
  // its address read and copied, cost that step more than the rest of its work.
  struct RecentConnects {
    static constexpr size_t kSlots = 4096;  // far more connects than a show sends in 250 ms
    mutable std::mutex mu;
    std::array<std::pair<ClipKey, MonoTime>, kSlots> ring{};
    size_t next = 0;
    // The instant is read under the lock, so the ring stays in time order whichever thread notes connects.
    void put(std::span<const ClipKey> clips, const Clock& clock);
    bool any_since(ClipKey clip, MonoTime since) const;
  };

  Clock& clock_;
  Table<ClipFeedback> clip_state_;
  Table<MonoTime> connected_feedback_;
  RecentConnects connect_sent_;
  Table<bool> ignore_column_trigger_;
  std::atomic<uint64_t> disconnect_reports_{0};
};

// Whether a message is a clip's connected report, and its value (also used by the record mode).
std::optional<double> is_connected_feedback(const std::string& address, const std::vector<OscValue>& args);

// The process-wide tables the listeners fill and the cue engine reads (system clock).
ResolumeFeedback& resolume_feedback();
// Replaces the clock that stamps their reports (nullptr: the system clock); the replay tool runs them on
// virtual time.
void set_resolume_feedback_clock(Clock* clock);

inline void track_resolume_feedback(const OscPacket& packet) { resolume_feedback().track(packet); }
inline bool clip_connected_feedback_since(const std::string& clip, MonoTime since) {
  return resolume_feedback().clip_connected_feedback_since(clip, since);
}
inline bool clip_disconnected_since(const std::string& clip, MonoTime since) {
  return resolume_feedback().clip_disconnected_since(clip, since);
}
inline bool clip_connected_since(const std::string& clip, MonoTime since) {
  return resolume_feedback().clip_connected_since(clip, since);
}
inline int clip_state_since(const std::string& clip, MonoTime since) {
  return resolume_feedback().clip_state_since(clip, since);
}
inline int clip_is_connected(const std::string& clip) { return resolume_feedback().clip_is_connected(clip); }
// IGNORE_COLUMN_TRIGGER: the last setting reported for /composition/layers/N or /composition/groups/N.
inline std::optional<bool> ignore_column_trigger(std::string_view layer_or_group) {
  return resolume_feedback().ignore_column_trigger(layer_or_group);
}

}  // namespace ksrn
