#pragma once
// The "backup-net" thread: heartbeats every 50 ms, one received datagram per pass, the live stamp, replay of
// held messages whose owner stopped, takeover detection and report, the peer-set event and the follow step.
#include "shell/shell.h"

namespace ksrn {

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
