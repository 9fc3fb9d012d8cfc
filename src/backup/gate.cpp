#include "backup/gate.h"

#include "backup/beat_link.h"
#include "backup/config.h"
#include "backup/flags.h"
#include "backup/machine_id.h"
#include "backup/show_hash.h"
#include "backup/time_source.h"
#include "cues/engine_state.h"
#include "osc/osc_send.h"
#include "timecode/clock.h"

namespace ksrn {

std::atomic<int64_t> LAST_STEPPED_FRAME{INT64_MIN};

namespace {

thread_local std::optional<int64_t> t_step_frame;
thread_local uint32_t t_sent = 0;
thread_local uint32_t t_withheld = 0;
thread_local const CueSink* t_sink = nullptr;
std::atomic<Clock*> g_clock{nullptr};

}  // namespace

bool send_cue_message(const SchedMsg& msg, std::function<void()> announced) {
  if (t_sink) {
    if (announced) announced();
    (*t_sink)(msg);
    return true;
  }
  return send_osc(msg.host, msg.port, msg.address, msg.args, std::move(announced)).ok();
}

std::function<void()> note_sent_targets(std::vector<std::string> keys, std::optional<int64_t> frame, MonoTime now,
                                        int64_t window) {
  return [keys = std::move(keys), frame, now, window] { sent_targets().note(keys, frame, now, window); };
}

Clock& backup_clock() {
  Clock* c = g_clock.load();
  return c ? *c : system_clock();
}
void set_backup_clock(Clock* clock) { g_clock.store(clock); }

SentTargets& sent_targets() {
  static SentTargets t;
  return t;
}
SentJournal& sent_journal() {
  static SentJournal j;
  return j;
}
HeldQueue& held_queue() {
  static HeldQueue q;
  return q;
}

void set_thread_cue_sink(const CueSink* sink) { t_sink = sink; }

BackupSnapshot backup_snapshot(MonoTime now) {
  BackupSnapshot snap;
  for (const auto& e : peer_table().entries()) snap.peers.push_back(peer_view(e, now));
  snap.now = now;
  snap.window = 4 * int64_t(std::max<uint64_t>(1, std::min<uint64_t>(CLOCK_FPS.load(), 1u << 20)));
  snap.own_id = machine_id();
  snap.own_role = clamp_role(read_backup_config().role);
  snap.sh = current_show_hash_text();
  snap.live_since = live_since();
  return snap;
}

void gate_cue_send(const SchedMsg& msg) {
  if (!BACKUP_FLAGS.enabled.load()) {
    send_cue_message(msg);
    return;
  }
  if (BACKUP_FLAGS.mute.load(std::memory_order_acquire)) return;
  const MonoTime now = backup_clock().now();
  TargetKeys keys = target_keys(msg.host, msg.port);
  const std::optional<int64_t> frame = CUE_FRAME ? CUE_FRAME : t_step_frame;
  const BackupSnapshot snap = backup_snapshot(now);
  const TargetVerdict verdict = decide_target(snap, keys.keys, frame);
  switch (verdict.kind) {
    case TargetVerdict::Kind::Covered: ++t_withheld; return;
    case TargetVerdict::Kind::Hold:
      ++t_withheld;
      BACKUP_FLAGS.held.fetch_add(1);
      if (is_transport_address(msg.address)) return;  // a stale position is worse than none
      held_queue().push(HeldMessage{msg, std::move(keys.keys), now, frame, verdict.owner});
      return;
    case TargetVerdict::Kind::Send: break;
  }
  ++t_sent;
  // Journalled before it leaves, so the loop never replays a held twin in between; withdrawn again when the
  // sender refused it at once. The recently-sent table, which the heartbeat announces, is noted on the send
  // thread right before the datagram leaves with that heartbeat: no peer drops its copy of a message nobody
  // delivered, and none replays one that was.
  std::string key = journal_key(keys.keys.front(), frame, msg);
  sent_journal().push(key, now);
  if (!send_cue_message(msg, note_sent_targets(std::move(keys.keys), frame, now, snap.window)))
    sent_journal().withdraw(key);
}

void begin_backup_frame(int64_t frame) {
  // frame + 2 < previous, without overflow at either end of the range.
  const int64_t prev = LAST_STEPPED_FRAME.load();
  if (prev > INT64_MIN + 2 && frame < prev - 2) {
    sent_targets().clear();
    request_backup_beat();
  }
  t_step_frame = frame;
  t_sent = 0;
  t_withheld = 0;
}

uint32_t step_sent() { return t_sent; }
uint32_t step_withheld() { return t_withheld; }

void request_backup_beat() {
  BACKUP_FLAGS.beat_now.store(true);
  wake_backup_loop();
}

uint64_t backup_takeovers() { return BACKUP_FLAGS.takeovers.load(); }
void note_backup_takeover() { BACKUP_FLAGS.takeovers.fetch_add(1); }

}  // namespace ksrn
