#pragma once
// The "backup-net" thread: heartbeats every 50 ms, one received datagram per pass, the live stamp, replay of
// held messages whose owner stopped, takeover detection and report, the peer-set event and the follow step.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "backup/beat_link.h"
#include "shell/shell.h"
#include "util/clock.h"

namespace ksrn {

// The loop of "backup-net", one pass at a time (the thread runs passes back to back; a test drives them on
// virtual time with a fake link).
class BackupNetLoop {
 public:
  using Opener = std::function<std::shared_ptr<BeatLink>()>;
  BackupNetLoop(Clock& clock, Opener open);
  void pass();

 private:
  struct PendingTakeover {
    std::string names;
    MonoTime at;
    uint64_t sent = 0;
  };
  void heartbeat();
  void receive();
  void alone_and_back(MonoTime now);
  void resync_bundles(MonoTime now);
  uint64_t replay(MonoTime now);
  std::map<std::string, uint64_t> owner_map(MonoTime now);
  void takeover(const std::map<std::string, uint64_t>& owners, MonoTime now, uint64_t replayed);
  void peers_event(MonoTime now);
  void follow(MonoTime now);

  Clock& clock_;
  Opener open_;
  std::shared_ptr<BeatLink> link_;
  MonoTime last_beat_;
  MonoTime last_bundle_;
  std::map<std::string, uint64_t> previous_owners_;
  std::set<uint64_t> alive_;
  std::unordered_map<uint64_t, std::string> names_;
  std::optional<PendingTakeover> pending_;
  std::optional<MonoTime> alone_since_;
  bool peers_seen_ = false;
  std::optional<MonoTime> resync_until_;
  uint64_t fetch_hash_ = 0;  // FETCH_RETRY
  MonoTime fetch_at_;
};

// BACKUP_APP_HANDLE: set once at set-up; "backup-peers", "backup-takeover" and "backup-show" go through it.
void set_backup_app_handle(const AppHandle& app);
void emit_backup_event(std::string_view event, const Json& payload);

// Starts "backup-net" and then "backup-http" (called once, through apply_backup_config).
void start_backup_threads();

// The goodbye at quit: with backup on, mutes this machine for good, waits 8 ms and sends three goodbye
// heartbeats 5 ms apart through the loop's socket.
void backup_leave();

// The 16-byte empty OSC bundle ("#bundle", time tag 1) that tells a target the sender is back.
std::vector<uint8_t> empty_osc_bundle();

}  // namespace ksrn
