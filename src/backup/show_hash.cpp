/*
 * Fingerprints the light session and decides which hash this machine reports for it. A push, or
 * the first read after the cached hash was forgotten, goes through refresh_rule to
 * reported_show_hash, and the result is cached in two atomics. backup_applied arms an alias, so
 * that the next fingerprint worked out is taken as this machine's form of the leader's show. The
 * alias and the sync state each have their own mutex.
 */
#include "backup/show_hash.h"

#include <atomic>
#include <mutex>

#include "backup/flags.h"
#include "backup/machine_id.h"
#include "project/audio_store.h"
#include "project/session_store.h"
#include "util/json_limits.h"

namespace ksrn {
namespace {

// Off reports the own fingerprint; Armed has the leader's hash but not yet the own fingerprint
// that goes with it; Recorded has both.
enum class Applied { Off, Armed, Recorded };

struct AppliedShow {
  std::mutex mu;
  Applied state = Applied::Off;
  uint64_t leader = 0;
  uint64_t recorded = 0;
};

AppliedShow& applied_show() {
  static AppliedShow a;
  return a;
}

std::atomic<uint64_t> g_show_hash{0};
std::atomic<bool> g_show_hash_known{false};
std::atomic<uint64_t> g_matched{0};

struct SyncState {
  std::mutex mu;
  Json value = nullptr;
};
SyncState& sync() {
  static SyncState s;
  return s;
}

void store_show_hash(uint64_t h) {
  // The hash goes in before the flag, so a reader that sees the flag newly set finds the hash
  // already there.
  g_show_hash.store(h);
  g_show_hash_known.store(true);
}

uint64_t refresh_rule(std::string_view light) {
  const uint64_t f = show_fingerprint(light);
  // A text without a project stops here: passing 0 on would use up an armed alias and record 0 as
  // the applied show.
  return f == 0 ? 0 : reported_show_hash(f);
}

}  // namespace

std::optional<std::string> canonical_project_text(std::string_view light) {
  // nlohmann::json keeps objects in std::map order (byte-wise by key) and, for a key repeated in one object,
  // the last value; integers stay integers and everything else is a double printed in its shortest form.
  nlohmann::json doc = parse_json_bounded<nlohmann::json>(light.data(), light.data() + light.size());
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto it = doc.find("project");
  if (it == doc.end() || !it->is_object()) return std::nullopt;
  nlohmann::json& project = *it;
  for (const char* k : {"savedAt", "panels", "activeFolderId", "oscInputs", "offsetFrames", "tracks"}) project.erase(k);
  if (auto ltc = project.find("ltc"); ltc != project.end() && ltc->is_object())
    for (const char* k : {"audioInput", "inputDeviceId", "channel", "audioOutput", "outputDeviceId",
                          "multitrackEnable", "oscInputPort", "oscInputIp"})
      ltc->erase(k);
  // Invalid UTF-8 becomes the replacement character; the strict handler would throw instead.
  return project.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

uint64_t show_fingerprint(std::string_view light) {
  auto text = canonical_project_text(light);
  if (!text) return 0;
  // 64-bit FNV-1a over the canonical bytes. Machines compare the results, so a change to the
  // constants, the order of steps or the removed members makes equal shows look different between
  // old and new builds.
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : *text) h = (h ^ c) * 0x100000001b3ull;
  // 0 is kept for "no show", so a hash that comes out as 0 is moved to 1.
  return h <= 1 ? 1 : h;
}

uint64_t reported_show_hash(uint64_t f) {
  auto& a = applied_show();
  std::lock_guard lock(a.mu);
  switch (a.state) {
    case Applied::Off: return f;
    // With leader hash A and own fingerprint B, the first call records B and returns A, as do
    // later calls with B. A call with C turns the alias off and returns C; from then on even B is
    // reported as B.
    case Applied::Armed:
      a.state = Applied::Recorded;
      a.recorded = f;
      return a.leader;
    case Applied::Recorded:
      if (f == a.recorded) return a.leader;
      a.state = Applied::Off;
      return f;
  }
  return f;
}

uint64_t current_show_hash() {
  if (g_show_hash_known.load()) return g_show_hash.load();
  const auto light = read_light_session();
  const uint64_t h = light ? refresh_rule(*light) : 0;
  store_show_hash(h);
  return h;
}

std::string current_show_hash_text() { return hex16(current_show_hash()); }

void note_light_session_push(std::string_view light) {
  // With backup off a push costs no hashing; the next current_show_hash reads the stored session
  // again.
  if (BACKUP_FLAGS.enabled.load()) store_show_hash(refresh_rule(light));
  else g_show_hash_known.store(false);
}

void backup_applied(std::string_view sh, const std::string& from) {
  if (auto h = parse_hex_u64(sh)) {
    g_matched.store(*h);
    {
      auto& a = applied_show();
      std::lock_guard lock(a.mu);
      a.leader = *h;
      a.state = Applied::Armed;
    }
    // 0 is the "work it out again" value: the next reader computes the own hash.
    if (*h == 0) g_show_hash_known.store(false);
    else store_show_hash(*h);
  }
  Json state = Json::object();
  state["from"] = from;
  state["state"] = "applied";
  set_sync_state(std::move(state));
}

uint64_t matched_leader_hash() { return g_matched.load(); }
void set_matched_leader_hash(uint64_t h) { g_matched.store(h); }

void set_sync_state(Json state) {
  auto& s = sync();
  std::lock_guard lock(s.mu);
  s.value = std::move(state);
}

Json sync_state() {
  auto& s = sync();
  std::lock_guard lock(s.mu);
  return s.value;
}

void reset_show_hash_state() {
  g_show_hash.store(0);
  g_show_hash_known.store(false);
  g_matched.store(0);
  auto& a = applied_show();
  std::lock_guard lock(a.mu);
  a.state = Applied::Off;
  a.leader = a.recorded = 0;
}

}  // namespace ksrn
