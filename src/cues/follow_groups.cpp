/*
 * Remembers which layers were seen to belong to a group and which were seen not to, and uses that
 * to decide whether a gated follow's clip really connected. Clip addresses are cut down to their
 * layer first, so what one clip teaches holds for its whole layer. Membership outranks
 * non-membership: marking a layer as a member removes the opposite entry, and a later negative
 * mark is ignored until everything is forgotten.
 */
#include "cues/follow_groups.h"

#include <mutex>
#include <set>
#include <utility>

#include "cues/follow_address.h"
#include "cues/follow_feedback.h"

namespace ksrn {

namespace {

// Bounds the memory without eviction bookkeeping; a composition has far fewer layers than this.
constexpr size_t kGroupSetLimit = 2048;
// A "connected" report may arrive just before the connect was recorded.
constexpr auto kGateSlack = milliseconds(150);

// Orders (group, layer) pairs and finds one by a layer view without building a std::string.
struct PairLess {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const std::pair<uint32_t, A>& a, const std::pair<uint32_t, B>& b) const {
    return a.first != b.first ? a.first < b.first : std::string_view(a.second) < std::string_view(b.second);
  }
};

struct PairSet {
  std::mutex mu;
  std::set<std::pair<uint32_t, std::string>, PairLess> pairs;

  bool has(uint32_t g, std::string_view layer) {
    std::lock_guard lock(mu);
    return pairs.find(std::pair<uint32_t, std::string_view>(g, layer)) != pairs.end();
  }
  // Pairs sort by group first, so one group's layers are adjacent and the walk ends at the next
  // group number. Returns copies, usable after the lock is released.
  std::vector<std::string> layers_of(uint32_t g) {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (auto it = pairs.lower_bound(std::pair<uint32_t, std::string_view>(g, "")); it != pairs.end() && it->first == g; ++it)
      out.push_back(it->second);
    return out;
  }
  void insert(uint32_t g, std::string_view layer) {
    std::lock_guard lock(mu);
    // Dropping everything only loses knowledge: lookups answer "unknown" until the layers are
    // marked again.
    if (pairs.size() > kGroupSetLimit) pairs.clear();
    pairs.emplace(g, std::string(layer));
  }
  void erase(uint32_t g, std::string_view layer) {
    std::lock_guard lock(mu);
    auto it = pairs.find(std::pair<uint32_t, std::string_view>(g, layer));
    if (it != pairs.end()) pairs.erase(it);
  }
  void clear() {
    std::lock_guard lock(mu);
    pairs.clear();
  }
};

PairSet& members() {
  // Never deleted, so threads still running at process exit can't touch a destroyed set.
  static PairSet* s = new PairSet;
  return *s;
}
PairSet& non_members() {
  static PairSet* s = new PairSet;
  return *s;
}

}  // namespace

// "/layers/3/clips/5/connect" gives "/layers/3"; an address without "/clips/" comes back whole.
// The view points into the argument's storage.
std::string_view clip_layer_address(std::string_view clip) {
  const size_t at = clip.find("/clips/");
  return at == std::string_view::npos ? clip : clip.substr(0, at);
}

bool lookup_clip_layer_state(uint32_t group, std::string_view clip_address) {
  if (group == 0) return false;
  return members().has(group, clip_layer_address(clip_address));
}

std::vector<std::string> known_group_layers(uint32_t group) {
  if (group == 0) return {};
  return members().layers_of(group);
}

bool layer_known_not_in_group(uint32_t group, std::string_view clip_address) {
  return non_members().has(group, clip_layer_address(clip_address));
}

void mark_layer_in_group(uint32_t group, std::string_view clip_address) {
  const std::string_view layer = clip_layer_address(clip_address);
  non_members().erase(group, layer);
  members().insert(group, layer);
}

void mark_layer_not_in_group(uint32_t group, std::string_view clip_address) {
  if (lookup_clip_layer_state(group, clip_address)) return;
  non_members().insert(group, clip_layer_address(clip_address));
}

bool follow_gate_confirmed(const SchedFollow& follow, const std::string& addr, MonoTime since) {
  // An instant of 1000 ms is checked from 850 ms; one at 100 ms stays as it is, so the result
  // never falls before the clock's zero.
  const MonoTime t = since - MonoTime{} < kGateSlack ? since : since - kGateSlack;
  if (follow_feedback().clip_connected_since(addr, t)) return true;
  // For a known member layer, being connected now is enough, even if the report predates the
  // window.
  if (lookup_clip_layer_state(follow.group, addr)) return follow_feedback().clip_is_connected(addr) == 1;
  return false;
}

bool follow_gate_confirmed(const SchedFollow& follow, MonoTime since) {
  return follow_gate_confirmed(follow, follow_clip_address(follow), since);
}

void forget_group_layers() {
  members().clear();
  non_members().clear();
}

}  // namespace ksrn
