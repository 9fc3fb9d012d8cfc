#pragma once
// Building and sending this machine's heartbeat.
#include <netinet/in.h>
#include <sys/socket.h>

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "backup/beat.h"
#include "backup/config.h"
#include "util/clock.h"

namespace ksrn {

// PLAYING_FOLDER: the cue folder the interface plays (backup_set_folder), announced as "fo".
void set_playing_folder(std::optional<std::string> folder);
std::optional<std::string> playing_folder();

// This machine's heartbeat at `now` ("own" empty for a goodbye or while not live).
Beat build_beat(bool bye, MonoTime now);

// The encoded heartbeat, cut to one datagram; the first time it has to be cut, one line on standard error.
std::string encode_heartbeat(const Beat& beat);

// Where heartbeats go: each interface broadcast address, 255.255.255.255 and the configured peers (names
// from the resolver cache, never looked up here), sorted, each address once.
std::vector<sockaddr_storage> heartbeat_destinations(const BackupConfig& config, uint16_t port);

// One heartbeat ready to leave: its bytes for each of its destinations.
struct HeartbeatDatagrams {
  std::string bytes;
  std::vector<sockaddr_storage> to;
};
HeartbeatDatagrams heartbeat_datagrams(bool bye);

// Heartbeats reach the peers in the order they were built: each peer keeps the last one it got, and a beat
// built before a cue was noted must not overtake the one announcing the cue, and none may announce a cue
// before the cue left. Held from building a beat until it has left; the OSC sender holds it from noting its
// batch's cues until they and their beat have left.
std::unique_lock<std::mutex> beat_order_lock();

// Builds and sends one heartbeat through the socket; every failure is silent.
void send_heartbeat(int fd, bool bye);

// Configured peer names are resolved on a thread of their own and cached, so a slow lookup never holds up
// the heartbeat: a name is looked up again 30 s after a success, 2 s after a failure. Until its first answer
// a name is left out of the heartbeat.
class PeerNameCache {
 public:
  std::optional<sockaddr_storage> lookup(const std::string& name, uint16_t port);

 private:
  struct Entry {
    std::optional<sockaddr_storage> addr;
    MonoTime at;
    bool pending = false;
  };
  void resolve_in_background(std::string name, uint16_t port);
  std::mutex mu_;
  std::unordered_map<std::string, Entry> cache_;
};

PeerNameCache& peer_name_cache();

}  // namespace ksrn
