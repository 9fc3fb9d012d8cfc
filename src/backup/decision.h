#pragma once
// The send decision: for one message (its target keys and frame) and one snapshot of what the other
// machines announced, whether this machine sends it, leaves it as covered by another machine, or holds it
// for the machine that owns the destination. Pure: reads only its arguments.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backup/peers.h"
#include "cues/schedule.h"
#include "util/clock.h"

namespace ksrn {

// A peer as the decision sees it, taken at the snapshot's clock reading.
struct PeerView {
  std::vector<std::pair<std::string, bool>> t;
  std::vector<std::string> own;
  std::vector<std::pair<std::string, int64_t>> lf;
  std::string sh;
  uint64_t id = 0;
  bool alive = false;
  bool live = false;
  bool stable = false;
  uint8_t role = 1;  // clamped to 1..3
};

PeerView peer_view(const PeerEntry& e, MonoTime now);

struct BackupSnapshot {
  std::string sh;  // own show hash, 16 hex digits
  std::vector<PeerView> peers;
  MonoTime now;
  std::optional<MonoTime> live_since;
  uint64_t own_id = 0;
  int64_t window = 120;  // 4 x the internal clock's rate, in frames
  uint8_t own_role = 1;
};

struct TargetVerdict {
  enum class Kind { Send, Covered, Hold };
  Kind kind = Kind::Send;
  uint64_t owner = 0;  // for Hold

  static TargetVerdict send() { return {Kind::Send, 0}; }
  static TargetVerdict covered() { return {Kind::Covered, 0}; }
  static TargetVerdict hold(uint64_t owner) { return {Kind::Hold, owner}; }
  bool operator==(const TargetVerdict&) const = default;
};

TargetVerdict decide_target(const BackupSnapshot& snap, const std::vector<std::string>& keys,
                            std::optional<int64_t> frame);

// True when the address (ASCII case ignored) ends in "/transport/position" or
// "/transport/position/behaviour/playdirection": such messages are never held, only sent or dropped.
bool is_transport_address(std::string_view address);

// The key by which the journal recognises one message: first target key, frame (INT64_MIN without one),
// address and argument text, joined by "|".
std::string journal_key(const std::string& first_key, std::optional<int64_t> frame, const SchedMsg& msg);

// SENT_TARGETS: per key, the frame this machine last sent there and when it noted it; announced as "lf"
// while less than 5 s old.
class SentTargets {
 public:
  void note(const std::vector<std::string>& keys, std::optional<int64_t> frame, MonoTime now, int64_t window);
  std::vector<std::pair<std::string, int64_t>> recent(MonoTime now) const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::pair<int64_t, MonoTime>> map_;
};

// SENT_JOURNAL: the journal keys of about the last 3 s of sent messages, at most 4000.
class SentJournal {
 public:
  void push(std::string key, MonoTime now);
  // Whether the key was pushed within the 3 s before `now`: an older entry that no push has removed yet
  // no longer counts (a cue repeated later on the same frame is not taken for one already sent).
  bool contains(const std::string& key, MonoTime now) const;
  // Removes the newest entry with this key (a send the sender refused at once).
  void withdraw(const std::string& key);
  size_t size() const;

 private:
  mutable std::mutex mu_;
  std::deque<std::pair<std::string, MonoTime>> queue_;
};

struct HeldMessage {
  SchedMsg msg;
  std::vector<std::string> keys;
  MonoTime queued;
  std::optional<int64_t> frame;
  uint64_t owner = 0;
};

inline constexpr size_t kHeldLimit = 4000;

// HELD_QUEUE: messages held for another machine, oldest first, at most 4000 (the oldest go first).
class HeldQueue {
 public:
  void push(HeldMessage m);
  size_t size() const;
  // Runs `visit` on the whole queue under its lock (the loop's replay pass).
  template <class F>
  void with_locked(F&& visit) {
    std::lock_guard lock(mu_);
    visit(queue_);
  }

 private:
  mutable std::mutex mu_;
  std::deque<HeldMessage> queue_;
};

}  // namespace ksrn
