// The tables derived from the installed schedule: its OSC destinations and their target keys for the
// backup service, the Resolume feedback switch, and the "ignorecolumntrigger" queries for followed clips.
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "cues/backup_gate.h"
#include "cues/follow_address.h"
#include "cues/installed.h"
#include "cues/cue_clock.h"
#include "osc/listener_flags.h"
#include "osc/osc_send.h"

namespace ksrn {

namespace {
std::mutex g_targets_mu;
std::vector<std::pair<std::string, uint16_t>> g_targets;  // SCHEDULE_TARGETS
std::mutex g_keys_mu;
std::vector<std::pair<std::string, bool>> g_keys;  // SCHEDULE_TARGET_KEYS
std::mutex g_queries_mu;
std::map<std::string, MonoTime> g_queries;  // IGNORE_COLUMN_QUERIES

std::mutex g_compile_mu;
ScheduleRef g_compiled;  // the snapshot the tables describe

constexpr size_t kQueryMapLimit = 2048;
constexpr size_t kQueriesPerCompile = 400;
constexpr auto kQueryRepeat = std::chrono::seconds(20);

struct Query {
  std::string host;
  uint16_t port;
  std::string address;
};

void compile_targets(const std::vector<SchedFolder>& folders) {
  std::set<std::pair<std::string, uint16_t>> pairs;
  for (const auto& f : folders) {
    for (const auto& c : f.clips)
      for (const auto& m : c.msgs) pairs.emplace(m.host, m.port);
    for (const auto& h : f.holds) {
      for (const auto& m : h.down) pairs.emplace(m.host, m.port);
      for (const auto& m : h.up) pairs.emplace(m.host, m.port);
    }
    for (const auto& r : f.ramps)
      for (const auto& t : r.targets) pairs.emplace(t.host, t.port);
  }
  {
    std::lock_guard lock(g_targets_mu);
    g_targets.assign(pairs.begin(), pairs.end());
  }
  std::map<std::string, bool> keys;  // the first flag a key came with
  for (const auto& [host, port] : pairs) {
    const TargetKeys tk = target_keys(host, port);
    for (const auto& k : tk.keys) keys.try_emplace(k, tk.local);
  }
  std::lock_guard lock(g_keys_mu);
  g_keys.assign(keys.begin(), keys.end());
}

std::vector<Query> due_queries(const std::vector<SchedFolder>& folders) {
  std::vector<Query> queued;
  std::lock_guard lock(g_queries_mu);
  if (g_queries.size() > kQueryMapLimit) g_queries.clear();
  const MonoTime now = cue_clock().now();
  for (const auto& folder : folders) {
    for (const auto& follow : folder.follows) {
      const std::string addresses[2] = {follow_layer_address(follow) + "/ignorecolumntrigger",
                                        follow_clip_address(follow) + "/ignorecolumntrigger"};
      for (const auto& t : follow.targets) {
        for (const auto& address : addresses) {
          const std::string key = t.host + ":" + std::to_string(t.port) + address;
          auto it = g_queries.find(key);
          if (it != g_queries.end() && (it->second > now || now - it->second < kQueryRepeat)) continue;
          g_queries[key] = now;
          queued.push_back(Query{t.host, t.port, address});
        }
      }
      // Bounded per folder so one huge show cannot flood Resolume; the next folder still gets its turn.
      if (queued.size() > kQueriesPerCompile) break;
    }
  }
  return queued;
}

void compile_schedule(const std::vector<SchedFolder>& folders) {
  compile_targets(folders);
  const bool any_follow = std::any_of(folders.begin(), folders.end(), [](const auto& f) { return !f.follows.empty(); });
  LISTENER_FLAGS.resolume_feedback.store(any_follow);
  // While recording OSC, queries would come back as recorded cues.
  if (LISTENER_FLAGS.record.load()) return;
  for (const auto& q : due_queries(folders)) send_osc(q.host, q.port, q.address, {OscArg::Str("?")});
}
}  // namespace

void compile_installed_schedule() {
  std::lock_guard lock(g_compile_mu);
  ScheduleRef s = current_schedule();
  if (!s || s == g_compiled) return;
  compile_schedule(s->folders);
  g_compiled = std::move(s);
}

std::vector<std::pair<std::string, uint16_t>> schedule_targets() {
  std::lock_guard lock(g_targets_mu);
  return g_targets;
}

std::vector<std::pair<std::string, bool>> schedule_target_keys() {
  std::lock_guard lock(g_keys_mu);
  return g_keys;
}

}  // namespace ksrn
