#pragma once
// The gate every fired cue message passes on its way to the OSC sender, and the per-frame bookkeeping
// around it. With backup off it sends; with backup on it asks the send decision and sends, drops the
// message as covered by another machine, or holds it for the machine that owns the destination.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backup/decision.h"
#include "backup/target_keys.h"
#include "cues/schedule.h"
#include "util/clock.h"

namespace ksrn {

// Sends, holds or drops one message; never blocks beyond short locks, reports nothing.
void gate_cue_send(const SchedMsg& msg);

// Called by each timing thread before every evaluated step with the absolute frame: a step more than 2
// frames behind the previous one (a rewind) forgets what was sent and asks for a heartbeat; then the frame
// is recorded for the thread and the thread's two counters are reset.
void begin_backup_frame(int64_t absolute_frame);

// The calling thread's counts since its last begin_backup_frame: messages sent here, and messages not sent
// here (another machine covers or will send them).
uint32_t step_sent();
uint32_t step_withheld();

// The last absolute frame a driver stepped (shared by both drivers); starts at the smallest value.
extern std::atomic<int64_t> LAST_STEPPED_FRAME;

// Hands one message to the OSC sender (or the thread's sink, below); false when it was refused at once (bad
// host, port or address, sender down). `announced`, when set, runs just before the message leaves (on the
// send thread), and the heartbeat that leaves in the same system call tells the peers what it recorded.
bool send_cue_message(const SchedMsg& msg, std::function<void()> announced = {});

// The `announced` of a cue sent to these target keys: notes them in the recently-sent table.
std::function<void()> note_sent_targets(std::vector<std::string> keys, std::optional<int64_t> frame, MonoTime now,
                                        int64_t window);

// Asks the backup loop for a heartbeat now, waking it if it is waiting for a datagram.
void request_backup_beat();

// Incremented each time this machine took OSC targets over from another owner.
uint64_t backup_takeovers();
// The backup loop's note that this machine just took targets over (the follows re-seat their clips).
void note_backup_takeover();

// While set on a thread, the messages the gate passes go to this sink instead of the OSC sender: the
// self-test's counting evaluation and the unit tests use it. Pass nullptr to restore the sender.
using CueSink = std::function<void(const SchedMsg&)>;
void set_thread_cue_sink(const CueSink* sink);

// The clock every backup rule reads (the system clock; tests put a ManualClock in).
Clock& backup_clock();
void set_backup_clock(Clock* clock);

// The decision's view of the peers and this machine at `now`.
BackupSnapshot backup_snapshot(MonoTime now);

// The process-wide tables of the gate and the loop.
SentTargets& sent_targets();  // SENT_TARGETS
SentJournal& sent_journal();  // SENT_JOURNAL
HeldQueue& held_queue();      // HELD_QUEUE

}  // namespace ksrn
