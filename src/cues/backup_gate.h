#pragma once
// The gate every fired cue message passes on its way to the OSC sender, and the per-frame bookkeeping
// around it. Until the backup subsystem decides per message, the gate sends everything and counts it.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "cues/schedule.h"

namespace ksrn {

// Sends (or, with backup, holds or drops) one message; never blocks beyond short locks, reports nothing.
void gate_cue_send(const SchedMsg& msg);

// Called by each timing thread before every evaluated step with the absolute frame: records it for the
// thread and resets the thread's two counters.
void begin_backup_frame(int64_t absolute_frame);

// The calling thread's counts since its last begin_backup_frame: messages sent here, and messages not sent
// here (another machine covers or will send them).
uint32_t step_sent();
uint32_t step_withheld();

// The last absolute frame a driver stepped (shared by both drivers).
extern std::atomic<int64_t> LAST_STEPPED_FRAME;

// Asks the backup loop for an immediate heartbeat.
void request_backup_beat();

// The keys under which the backup service knows a destination: one per IPv4 address of this machine
// ("address:port") when the host names this machine (local true), else the lower-cased "host:port".
struct TargetKeys {
  std::vector<std::string> keys;
  bool local = false;
};
TargetKeys target_keys(const std::string& host, uint16_t port);

// Incremented each time this machine took OSC targets over from another owner.
uint64_t backup_takeovers();
// The backup loop's note that this machine just took targets over (the follows re-seat their clips).
void note_backup_takeover();

}  // namespace ksrn

#include <functional>

namespace ksrn {

// While set on a thread, the messages the gate passes go to this sink instead of the OSC sender: the
// self-test's counting evaluation and the unit tests use it. Pass nullptr to restore the sender.
using CueSink = std::function<void(const SchedMsg&)>;
void set_thread_cue_sink(const CueSink* sink);

}  // namespace ksrn
