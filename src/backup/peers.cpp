/*
 * Keeps the latest heartbeat of each peer in a table keyed by identity, and answers who is alive
 * and whom to follow. handle_datagram decodes and filters a received datagram, then passes it to
 * store, which drops old entries, makes room and works out since when the peer has been heard
 * without a gap. Liveness is judged afresh from the caller's clock value on each query, so no
 * timer is needed. The table's methods lock its mutex themselves and hand out copies.
 */
#include "backup/peers.h"

#include "backup/machine_id.h"
#include "util/utf8.h"

namespace ksrn {

bool peer_is_alive(const PeerEntry& e, MonoTime now) {
  // A last_seen later than now counts as alive: the caller may have read its clock before another
  // thread stored the beat. A gap of exactly 400 ms is already too long.
  return !e.beat.bye && (now < e.last_seen || now - e.last_seen < kAliveWindow);
}

bool peer_is_stable(const PeerEntry& e, MonoTime now) { return now >= e.since && now - e.since >= kStableAfter; }

uint8_t clamp_role(uint8_t role) { return role == 0 ? 1 : role > 3 ? 3 : role; }

bool outranks(uint8_t role_a, uint64_t id_a, uint8_t role_b, uint64_t id_b) {
  return role_a < role_b || (role_a == role_b && id_a < id_b);
}

void PeerTable::store(const Beat& beat, uint64_t id, const std::string& addr, MonoTime now) {
  std::lock_guard lock(mu_);
  // Ages are cut to whole seconds: 119.9 s counts as 119 and stays, 120 s goes. This runs before
  // the lookup, so an expired entry neither fills a place nor passes on its since.
  std::erase_if(table_, [&](const auto& kv) {
    const MonoTime seen = kv.second.last_seen;
    return seen <= now && std::chrono::duration_cast<std::chrono::seconds>(now - seen) >= kPeerExpiry;
  });
  const auto it = table_.find(id);
  if (it == table_.end() && table_.size() >= kMaxPeers) {
    auto oldest = table_.end();
    for (auto e = table_.begin(); e != table_.end(); ++e)
      if (!peer_is_alive(e->second, now) && (oldest == table_.end() || e->second.last_seen < oldest->second.last_seen))
        oldest = e;
    if (oldest == table_.end()) return;
    table_.erase(oldest);
  }
  MonoTime since = now;
  // Judges the previous entry before it is overwritten. Beats at 0, 300 and 600 ms keep since at
  // 0; the next one at 1000 ms comes 400 ms late, so since becomes 1000 and the peer is stable
  // from 3500 ms at the earliest.
  if (it != table_.end() && peer_is_alive(it->second, now) && !beat.bye) since = it->second.since;
  Beat kept = beat;
  // size() counts bytes, never fewer than the characters, so a text that passes this test needs no
  // cutting.
  for (std::string* text : {&kept.n, &kept.ver, &kept.s, &kept.sh})
    if (text->size() > kMaxPeerTextChars) *text = utf8_first_chars(*text, kMaxPeerTextChars);
  if (kept.fo && kept.fo->size() > kMaxPeerTextChars) kept.fo = utf8_first_chars(*kept.fo, kMaxPeerTextChars);
  table_[id] = PeerEntry{std::move(kept), now, since, id, addr};
}

std::vector<PeerEntry> PeerTable::entries() const {
  std::lock_guard lock(mu_);
  std::vector<PeerEntry> out;
  out.reserve(table_.size());
  for (const auto& [id, e] : table_) out.push_back(e);
  return out;
}

void PeerTable::clear() {
  std::lock_guard lock(mu_);
  table_.clear();
}

std::vector<uint64_t> PeerTable::alive_ids(MonoTime now) const {
  std::lock_guard lock(mu_);
  std::vector<uint64_t> out;
  for (const auto& [id, e] : table_)
    if (peer_is_alive(e, now)) out.push_back(id);
  return out;
}

std::optional<PeerEntry> PeerTable::pick_leader(MonoTime now, uint8_t own_role, uint64_t own_id) const {
  std::lock_guard lock(mu_);
  const PeerEntry* best = nullptr;
  for (const auto& [id, e] : table_) {
    if (!peer_is_alive(e, now)) continue;
    const uint8_t role = clamp_role(e.beat.r);
    // Only the peer's role is clamped here; own_role is compared as passed in. For own role 2 and
    // id 5, peers (2, 3) and (1, 9) both outrank it, and (1, 9) wins on role. No result means that
    // no alive peer outranks this machine.
    if (!outranks(role, id, own_role, own_id)) continue;
    if (!best || outranks(role, id, clamp_role(best->beat.r), best->id)) best = &e;
  }
  if (!best) return std::nullopt;
  return *best;
}

PeerTable& peer_table() {
  static PeerTable table;
  return table;
}

DatagramOutcome handle_datagram(PeerTable& table, std::string_view bytes, const std::string& addr, MonoTime now,
                                const std::string& own_group, uint64_t own_id, const std::string& own_inst) {
  auto beat = decode_beat(bytes);
  if (!beat || beat->m != "ksrn" || beat->g != own_group) return DatagramOutcome::Ignored;
  auto id = parse_hex_u64(beat->id);
  if (!id || *id == 0) return DatagramOutcome::Ignored;
  // A beat without an inst counts as this machine's own, so only a different, non-empty inst asks
  // for a new identity.
  if (*id == own_id) return !beat->inst.empty() && beat->inst != own_inst ? DatagramOutcome::Renew : DatagramOutcome::Own;
  table.store(*beat, *id, addr, now);
  return DatagramOutcome::Stored;
}

}  // namespace ksrn
