// Random datagrams on the backup port: the heartbeat reader and what the peer table does with a beat.
#include <cstdint>
#include <string_view>

#include "backup/beat.h"
#include "backup/decision.h"
#include "backup/peers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ksrn;
  static PeerTable table;
  static ManualClock clock;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A beat that reads must survive writing and reading again unchanged.
  if (auto beat = decode_beat(bytes)) {
    if (decode_beat(encode_beat(*beat)) != beat) __builtin_trap();
    bool trimmed = false;
    if (encode_beat_bounded(*beat, 512, trimmed).size() > 512 && !(beat->lf.empty() && beat->own.empty() && beat->t.empty()))
      __builtin_trap();
  }
  clock.advance(std::chrono::milliseconds(50));
  handle_datagram(table, bytes, "10.0.0.2", clock.now(), "KSRN", 0x50, "0000000000000001");
  // The decision over whatever the table now holds.
  BackupSnapshot snap;
  snap.now = clock.now();
  for (const auto& e : table.entries()) snap.peers.push_back(peer_view(e, snap.now));
  (void)decide_target(snap, {"10.0.0.9:7000"}, int64_t(size) - 100);
  (void)table.pick_leader(clock.now(), 2, 0x50);
  if (table.entries().size() > 64) table.clear();
  return 0;
}
