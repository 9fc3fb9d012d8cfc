#include "backup/decision.h"

#include <algorithm>

#include "osc/osc_arg.h"
#include "util/text.h"

namespace ksrn {
namespace {

bool holds_key(const std::vector<std::string>& list, const std::vector<std::string>& keys) {
  for (const auto& k : list)
    if (std::find(keys.begin(), keys.end(), k) != keys.end()) return true;
  return false;
}

bool holds_key(const std::vector<std::pair<std::string, bool>>& list, const std::vector<std::string>& keys) {
  for (const auto& [k, local] : list)
    if (std::find(keys.begin(), keys.end(), k) != keys.end()) return true;
  return false;
}

constexpr auto kJournalAge = std::chrono::seconds(3);
constexpr size_t kJournalLimit = 4000;
constexpr auto kRecentSent = std::chrono::seconds(5);
// A fresh machine sees its peers' claims for a moment before it claims anything itself.
constexpr auto kOwnStart = std::chrono::milliseconds(200);

}  // namespace

PeerView peer_view(const PeerEntry& e, MonoTime now) {
  PeerView v;
  v.t = e.beat.t;
  v.own = e.beat.own;
  v.lf = e.beat.lf;
  v.sh = e.beat.sh;
  v.id = e.id;
  v.alive = peer_is_alive(e, now);
  v.live = e.beat.h;
  v.stable = peer_is_stable(e, now);
  v.role = clamp_role(e.beat.r);
  return v;
}

TargetVerdict decide_target(const BackupSnapshot& snap, const std::vector<std::string>& keys,
                            std::optional<int64_t> frame) {
  // 1. Another machine (even one gone quiet) already sent this destination at this frame or a little ahead.
  if (frame) {
    const int64_t f = *frame;
    const int64_t top = f > INT64_MAX - snap.window ? INT64_MAX : f + snap.window;
    for (const auto& p : snap.peers)
      for (const auto& [k, at] : p.lf)
        if (at >= f && at <= top && std::find(keys.begin(), keys.end(), k) != keys.end())
          return TargetVerdict::covered();
  }
  // 2. Among machines that have run the show steadily, the highest-ranked one sends.
  uint8_t best_role = snap.own_role;
  uint64_t best_id = snap.own_id;
  const PeerView* best = nullptr;
  for (const auto& p : snap.peers) {
    if (!(p.alive && p.live && p.stable && holds_key(p.t, keys))) continue;
    if (outranks(p.role, p.id, best_role, best_id)) {
      best_role = p.role;
      best_id = p.id;
      best = &p;
    }
  }
  if (best) return TargetVerdict::hold(best->id);
  // 3. A newcomer that already claims the destination: a lower-ranked newcomer keeps it only when it runs the
  // same show as this machine (it is a real backup); a higher-ranked one only when it runs another show.
  for (const auto& p : snap.peers) {
    if (!(p.alive && p.live && !p.stable && holds_key(p.own, keys))) continue;
    const bool same_show = p.sh == snap.sh;
    if (outranks(snap.own_role, snap.own_id, p.role, p.id)) {
      if (same_show) return TargetVerdict::hold(p.id);
    } else if (!same_show) {
      return TargetVerdict::hold(p.id);
    }
  }
  // 4. Right after this machine went live (or while it is not): defer to machines already sending.
  const bool starting =
      !snap.live_since || snap.now < *snap.live_since || snap.now - *snap.live_since < kOwnStart;
  if (!snap.peers.empty() && starting) {
    for (const auto& p : snap.peers) {
      if (!p.alive) continue;
      if (p.live && holds_key(p.own, keys)) return TargetVerdict::hold(p.id);
      if (p.stable && holds_key(p.t, keys) && outranks(p.role, p.id, snap.own_role, snap.own_id))
        return TargetVerdict::hold(p.id);
    }
  }
  return TargetVerdict::send();
}

bool is_transport_address(std::string_view address) {
  const std::string a = ascii_lower(address);
  return a.ends_with("/transport/position") || a.ends_with("/transport/position/behaviour/playdirection");
}

std::string journal_key(const std::string& first_key, std::optional<int64_t> frame, const SchedMsg& msg) {
  return first_key + "|" + std::to_string(frame.value_or(INT64_MIN)) + "|" + msg.address + "|" +
         osc_args_text(msg.args);
}

void SentTargets::note(const std::vector<std::string>& keys, std::optional<int64_t> frame, MonoTime now,
                       int64_t window) {
  if (!frame) return;
  const int64_t f = *frame;
  const int64_t top = f > INT64_MAX - window ? INT64_MAX : f + window;
  std::lock_guard lock(mu_);
  for (const auto& k : keys) {
    auto [it, inserted] = map_.try_emplace(k, f, now);
    if (inserted) continue;
    auto& [stored, noted] = it->second;
    const bool recent = now < noted || std::chrono::duration_cast<std::chrono::seconds>(now - noted) < kRecentSent;
    // Within 5 s a key keeps the highest frame sent, unless the new one lies more than a window below it.
    if (!(recent && stored >= f && stored <= top)) stored = f;
    noted = now;
  }
}

std::vector<std::pair<std::string, int64_t>> SentTargets::recent(MonoTime now) const {
  std::lock_guard lock(mu_);
  std::vector<std::pair<std::string, int64_t>> out;
  for (const auto& [k, v] : map_)
    if (now < v.second || now - v.second < kRecentSent) out.emplace_back(k, v.first);
  return out;
}

void SentTargets::clear() {
  std::lock_guard lock(mu_);
  map_.clear();
}

void SentJournal::push(std::string key, MonoTime now) {
  std::lock_guard lock(mu_);
  while (!queue_.empty() && now >= queue_.front().second && now - queue_.front().second > kJournalAge)
    queue_.pop_front();
  queue_.emplace_back(std::move(key), now);
  while (queue_.size() > kJournalLimit) queue_.pop_front();
}

bool SentJournal::contains(const std::string& key, MonoTime now) const {
  std::lock_guard lock(mu_);
  return std::any_of(queue_.begin(), queue_.end(), [&](const auto& e) {
    return e.first == key && !(now >= e.second && now - e.second > kJournalAge);
  });
}

void SentJournal::withdraw(const std::string& key) {
  std::lock_guard lock(mu_);
  for (auto it = queue_.rbegin(); it != queue_.rend(); ++it)
    if (it->first == key) {
      queue_.erase(std::next(it).base());
      return;
    }
}

size_t SentJournal::size() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

void HeldQueue::push(HeldMessage m) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(m));
  while (queue_.size() > kHeldLimit) queue_.pop_front();
}

size_t HeldQueue::size() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

}  // namespace ksrn
