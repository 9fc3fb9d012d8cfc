/*
 * Builds a JSON report of the backup group in one pass: it gathers clock, config, timing,
 * snapshot, destinations and peers first, derives the destination split and the leader from them,
 * then fills in the keys. Ages and aliveness are measured against the single time read at the
 * start, so the entries agree with each other. Flags, ports and the sync state are read only as
 * they are written, so they can be slightly newer than the rest.
 */
#include "backup/status.h"

#include <algorithm>

#include "backup/config.h"
#include "backup/flags.h"
#include "backup/gate.h"
#include "backup/machine_id.h"
#include "backup/show_hash.h"
#include "backup/time_source.h"
#include "cues/installed.h"
#include "project/audio_store.h"

namespace ksrn {
namespace {

// A peer can be heard after now was read, which puts last_seen later than now. That counts as 0,
// because a negative difference cast to unsigned would become a huge age.
uint64_t ms_since(MonoTime then, MonoTime now) {
  return now > then ? uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - then).count()) : 0;
}

// The key stays present with null when there is no folder, so a missing folder differs from an
// empty name.
Json folder_json(const std::optional<std::string>& fo) { return fo ? Json(*fo) : Json(nullptr); }

}  // namespace

Json backup_status_json() {
  const MonoTime now = backup_clock().now();
  const BackupConfig config = read_backup_config();
  const LocalTimeSource time = local_time_source();
  const BackupSnapshot snap = backup_snapshot(now);
  const auto targets = schedule_targets();
  auto peers = peer_table().entries();

  uint64_t mine = 0, others = 0;
  Json senders = Json::array();
  for (const auto& [host, port] : targets) {
    // Only a Hold owned by another machine counts as others. Three destinations with a verdict
    // other than Hold, a Hold by the own id and a Hold by a peer give mine 2 and others 1.
    const TargetVerdict v = decide_target(snap, target_keys(host, port).keys, std::nullopt);
    if (v.kind != TargetVerdict::Kind::Hold || v.owner == snap.own_id) {
      ++mine;
      continue;
    }
    ++others;
    // Names are listed once and only for owners found among the peers, so senders can be shorter
    // than others.
    for (const auto& p : peers)
      if (p.id == v.owner && std::find(senders.begin(), senders.end(), Json(p.beat.n)) == senders.end())
        senders.push_back(p.beat.n);
  }
  // The choice uses the clamped role, while the config section below reports the role as
  // configured.
  const auto leader = peer_table().pick_leader(now, clamp_role(config.role), machine_id());
  // The id breaks ties between equal roles, so the list keeps a fixed order: (1, 9) comes before
  // (2, 3).
  std::sort(peers.begin(), peers.end(),
            [](const auto& a, const auto& b) { return std::pair(a.beat.r, a.id) < std::pair(b.beat.r, b.id); });

  Json out = Json::object();
  Json c = Json::object();
  c["enabled"] = config.enabled;
  c["follow"] = config.follow;
  c["group"] = config.group;
  c["name"] = config.name;
  c["peers"] = config.peers;
  c["role"] = config.role;
  out["config"] = std::move(c);
  out["enabled"] = config.enabled;
  out["held"] = BACKUP_FLAGS.held.load();
  out["httpPort"] = backup_http_port();
  out["id"] = hex16(machine_id());
  Json me = Json::object();
  me["chasing"] = time.live;
  me["fps"] = time.fps;
  me["pos"] = time.pos;
  me["running"] = time.running;
  me["src"] = time.src;
  out["me"] = std::move(me);
  Json list = Json::array();
  for (const auto& p : peers) {
    Json e = Json::object();
    e["alive"] = peer_is_alive(p, now);
    e["bye"] = p.beat.bye;
    e["chasing"] = p.beat.h;
    e["folder"] = folder_json(p.beat.fo);
    e["fps"] = p.beat.f;
    e["id"] = hex16(p.id);
    e["ip"] = p.addr;
    e["ms"] = ms_since(p.last_seen, now);
    e["name"] = p.beat.n;
    e["pos"] = p.beat.p;
    e["role"] = p.beat.r;
    e["running"] = p.beat.run;
    e["sameShow"] = p.beat.sh == snap.sh;
    e["src"] = p.beat.s;
    e["targets"] = p.beat.t.size();
    e["ver"] = p.beat.ver;
    list.push_back(std::move(e));
  }
  out["peers"] = std::move(list);
  out["replayed"] = BACKUP_FLAGS.replayed.load();
  if (leader) {
    Json s = Json::object();
    s["folder"] = folder_json(leader->beat.fo);
    s["fps"] = leader->beat.f;
    s["id"] = hex16(leader->id);
    s["ip"] = leader->addr;
    s["ms"] = ms_since(leader->last_seen, now);
    s["name"] = leader->beat.n;
    s["pos"] = leader->beat.p;
    s["running"] = leader->beat.run;
    s["sh"] = leader->beat.sh;
    s["src"] = leader->beat.s;
    out["source"] = std::move(s);
  } else {
    out["source"] = nullptr;
  }
  out["sync"] = sync_state();
  Json t = Json::object();
  t["mine"] = mine;
  t["others"] = others;
  t["senders"] = std::move(senders);
  out["targets"] = std::move(t);
  out["udpPort"] = backup_udp_port();
  return out;
}

}  // namespace ksrn
