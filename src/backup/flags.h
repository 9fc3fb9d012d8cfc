#pragma once
// BACKUP_FLAGS: the subsystem's process-wide switches and counters, read without locks from the timing
// threads, the backup threads and the command handlers.
#include <atomic>
#include <cstdint>

namespace ksrn {

struct BackupFlags {
  std::atomic<bool> enabled{false};   // written only by apply_backup_config
  std::atomic<bool> beat_now{false};  // a heartbeat is wanted on the next pass of the backup loop
  std::atomic<bool> fetching{false};  // a show fetch is running (one at a time)
  std::atomic<bool> mute{false};      // quitting: nothing more is sent or replayed
  std::atomic<uint64_t> held{0};      // Hold verdicts of the gate
  std::atomic<uint64_t> replayed{0};  // held messages the loop handed to the sender
  std::atomic<uint64_t> takeovers{0}; // times this machine inherited targets (the follows re-seat on a change)
};

inline BackupFlags BACKUP_FLAGS;

}  // namespace ksrn
