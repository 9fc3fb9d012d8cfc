#pragma once
// PEER_TABLE: the last heartbeat of every other machine of the group, with when it was first and last
// heard. A machine is alive while its heartbeats come less than 400 ms apart and it has not said goodbye;
// stable 2.5 s after it was first heard without interruption.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "backup/beat.h"
#include "util/clock.h"

namespace ksrn {

inline constexpr auto kAliveWindow = std::chrono::milliseconds(400);
inline constexpr auto kStableAfter = std::chrono::milliseconds(2500);
inline constexpr auto kPeerExpiry = std::chrono::seconds(120);
// Heartbeats carry no key, so anyone on the network can send them under made-up identities: the table and
// each entry's texts are bounded, far above what a backup rig of a few machines uses.
inline constexpr size_t kMaxPeers = 64;
inline constexpr size_t kMaxPeerTextChars = 64;  // name, version, source, folder and show hash as kept

struct PeerEntry {
  Beat beat;
  MonoTime last_seen;
  MonoTime since;  // heard without interruption from here on
  uint64_t id = 0;
  std::string addr;  // source address without port
};

bool peer_is_alive(const PeerEntry& e, MonoTime now);
bool peer_is_stable(const PeerEntry& e, MonoTime now);
// Role as the rules use it: 0 counts as 1, above 3 as 3.
uint8_t clamp_role(uint8_t role);
// Lower role first, then lower identity.
bool outranks(uint8_t role_a, uint64_t id_a, uint8_t role_b, uint64_t id_b);

class PeerTable {
 public:
  // Stores a heartbeat of another machine (the 120 s expiry, then the since rule), its texts cut to
  // kMaxPeerTextChars. A new machine finding the table full takes the place of the one heard longest ago
  // among those no longer alive; when all are alive it is not stored.
  void store(const Beat& beat, uint64_t id, const std::string& addr, MonoTime now);
  std::vector<PeerEntry> entries() const;
  void clear();
  std::vector<uint64_t> alive_ids(MonoTime now) const;
  // The alive peer this machine follows: among those that outrank it, the lowest role, then lowest identity.
  std::optional<PeerEntry> pick_leader(MonoTime now, uint8_t own_role, uint64_t own_id) const;

 private:
  mutable std::mutex mu_;
  std::unordered_map<uint64_t, PeerEntry> table_;
};

PeerTable& peer_table();  // the process-wide table

// What one received datagram did.
enum class DatagramOutcome { Ignored, Stored, Own, Renew };

// Reads one datagram as a heartbeat of this group and stores it. A heartbeat with this machine's identity is
// never stored; from another process (another "inst") it answers Renew, and the caller renews the identity.
DatagramOutcome handle_datagram(PeerTable& table, std::string_view bytes, const std::string& addr, MonoTime now,
                                const std::string& own_group, uint64_t own_id, const std::string& own_inst);

}  // namespace ksrn
