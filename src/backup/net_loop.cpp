/*
 * Applies this machine's backup rules on one thread, pass after pass. While backup is on and the
 * link is open, a pass sends a heartbeat if one is due, waits briefly for a datagram, and then
 * judges held cues, target owners and the show to follow against the updated peer table. Members
 * keep results of the previous pass, so takeovers and peer changes show up as differences between
 * two passes. Other threads reach the loop through BACKUP_FLAGS and the published link, which
 * backup_leave uses for its goodbyes after muting the loop.
 */
#include "backup/net_loop.h"

#include <algorithm>
#include <thread>

#include "backup/config.h"
#include "backup/cue_announcer.h"
#include "backup/flags.h"
#include "backup/gate.h"
#include "backup/heartbeat.h"
#include "backup/machine_id.h"
#include "backup/show_fetch.h"
#include "backup/show_hash.h"
#include "backup/show_service.h"
#include "backup/status.h"
#include "backup/time_source.h"
#include "cues/installed.h"
#include "osc/osc_send.h"
#include "project/session_store.h"
#include "util/set_once.h"
#include "util/text.h"
#include "util/thread_name.h"
#include "util/thread_priority.h"

namespace ksrn {
namespace {

using namespace std::chrono_literals;

SetOnce<AppHandle> g_app;

// BACKUP_SOCKET: shared with backup_leave, which may run on another thread while the loop lets go of it.
std::mutex g_socket_mu;
// Shared ownership lets backup_leave go on sending through its copy even if the loop drops link_
// meanwhile.
std::shared_ptr<BeatLink> g_socket;

void publish_socket(std::shared_ptr<BeatLink> s) {
  std::lock_guard lock(g_socket_mu);
  g_socket = std::move(s);
}

// At most this long per pass waiting for a datagram, so heartbeats leave on time while peers send.
constexpr auto kReceiveWait = 10ms;

}  // namespace

// last_beat_ starts 50 ms in the past, so the first pass with an open link sends a heartbeat at
// once.
BackupNetLoop::BackupNetLoop(Clock& clock, Opener open)
    : clock_(clock), open_(std::move(open)), last_beat_(clock.now() - 50ms), last_bundle_(clock.now()) {}

// The order matters. receive updates the peer table before the rules read it, replay runs before
// takeover, which reports its count, and previous_owners_ is replaced only after takeover has
// compared it with the new map.
void BackupNetLoop::pass() {
  if (!BACKUP_FLAGS.enabled.load()) {
    if (link_) {
      link_.reset();
      publish_socket(nullptr);
    }
    // Keeps the thread from spinning while backup is off; switching it on is noticed within about
    // 200 ms.
    clock_.sleep_for(200ms);
    return;
  }
  if (!link_) {
    link_ = open_();
    publish_socket(link_);
    if (!link_) {
      clock_.sleep_for(500ms);
      return;
    }
  }
  heartbeat();
  receive();
  // Read after receive, which may have waited, so a datagram that has just arrived isn't stamped
  // later than `now`.
  const MonoTime now = clock_.now();
  const LocalTimeSource time = local_time_source(clock_);
  update_live_since(time.live, now);
  alone_and_back(now);
  resync_bundles(now);
  // A muted machine replays nothing. The acquire load pairs with the release store in
  // backup_leave.
  const uint64_t replayed = BACKUP_FLAGS.mute.load(std::memory_order_acquire) ? 0 : replay(now);
  const auto owners = owner_map(now);
  takeover(owners, now, replayed);
  previous_owners_ = owners;
  // Names stay here after a peer has left the table, because takeover needs the name of a machine
  // that is already gone.
  for (const auto& e : peer_table().entries()) names_[e.id] = e.beat.n;
  peers_event(now);
  follow(now);
}

void BackupNetLoop::heartbeat() {
  // Once the goodbyes are out, an ordinary beat would make the peers count this machine alive again for
  // 400 ms and hold cues for a machine that is about to be gone.
  if (BACKUP_FLAGS.mute.load(std::memory_order_acquire)) return;
  const MonoTime t = clock_.now();
  // If the clock reads earlier than the last beat, time alone makes nothing due and only a request
  // sends.
  bool due = t >= last_beat_ && t - last_beat_ >= 50ms;
  // The request is consumed only when no beat is due by time; one set just before a timed beat
  // stays set and brings another beat on the next call.
  if (!due) due = BACKUP_FLAGS.beat_now.exchange(false);
  if (!due) return;
  link_->send_beat(false);
  last_beat_ = clock_.now();
}

void BackupNetLoop::receive() {
  // A beat requested while waiting (a cue just went out) leaves at once: a sender killed right after a cue
  // has then almost certainly announced it, and the survivor does not replay it a second time.
  const MonoTime until = clock_.now() + kReceiveWait;
  for (;;) {
    const MonoTime t = clock_.now();
    BeatLink::Datagram d;
    // The deadline stays fixed across beat requests: if one arrives after 4 ms, the next wait gets
    // the remaining 6 ms, and once the deadline has passed the wait is zero.
    switch (link_->wait(until > t ? until - t : nanoseconds::zero(), d)) {
      case BeatLink::Wait::BeatRequested: heartbeat(); continue;
      case BeatLink::Wait::Nothing: return;
      case BeatLink::Wait::Datagram: break;
    }
    const auto outcome = handle_datagram(peer_table(), d.bytes, d.from, clock_.now(), read_backup_config().group,
                                         machine_id(), hex16(instance_id()));
    if (outcome == DatagramOutcome::Renew) renew_machine_id();
    return;
  }
}

// alone_since_ marks the first pass without a living peer and is kept until one returns. A gap of
// 300 ms has no effect; one of 500 ms opens a 3 s window in which resync_bundles sends about ten
// rounds, 300 ms apart.
void BackupNetLoop::alone_and_back(MonoTime now) {
  if (peer_table().alive_ids(now).empty()) {
    if (!alone_since_) alone_since_ = now;
    return;
  }
  // A machine that was cut off for a moment tells its targets it is back (empty bundles), so receivers that
  // track their sender see the stream again; not for the first peers after start.
  if (alone_since_ && peers_seen_ && now - *alone_since_ > 400ms) resync_until_ = now + 3s;
  // Set after the test above, so the wait for the first peer after start doesn't count as having
  // been cut off.
  peers_seen_ = true;
  alone_since_.reset();
}

void BackupNetLoop::resync_bundles(MonoTime now) {
  if (resync_until_ && now > *resync_until_) resync_until_.reset();
  if (!resync_until_) return;
  if (clock_.now() - last_bundle_ < 300ms) return;
  const auto sender = osc_sender_handle();
  for (const auto& [host, port] : schedule_targets()) {
    if (is_this_machine(host)) continue;
    const std::string h(trim_space(host));
    if (h.empty() || port == 0 || !sender.handle) continue;
    (void)sender.handle->push(OscSendJob{h, empty_osc_bundle(), port});
  }
  last_bundle_ = now;
}

// Judges each held message again: Hold keeps it, with the owner brought up to date, Covered drops
// it, and otherwise it is sent unless it is a transport message or already in the journal. Returns
// how many were handed to the sender.
uint64_t BackupNetLoop::replay(MonoTime now) {
  const BackupSnapshot snap = backup_snapshot(now);
  // Collected under the queue's lock but sent after its release, so a thread that wants to queue a
  // message doesn't wait for the sends.
  std::vector<HeldMessage> out;
  held_queue().with_locked([&](std::deque<HeldMessage>& queue) {
    std::deque<HeldMessage> keep;
    for (auto& h : queue) {
      // Age is checked first, so a message held for 3.5 s is dropped even if its owner has just
      // stopped. One queued by another thread after `now` was read counts as new.
      if (now >= h.queued && now - h.queued > 3s) continue;
      const TargetVerdict v = decide_target(snap, h.keys, h.frame);
      if (v.kind == TargetVerdict::Kind::Hold) {
        h.owner = v.owner;
        keep.push_back(std::move(h));
        continue;
      }
      if (v.kind == TargetVerdict::Kind::Covered || is_transport_address(h.msg.address)) continue;
      // front() needs at least one key, so a message must never be queued with an empty key list.
      std::string key = journal_key(h.keys.front(), h.frame, h.msg);
      if (sent_journal().contains(key, now)) continue;
      // Entered before the message is sent, so a second held message with the same key is skipped
      // in this same pass.
      sent_journal().push(std::move(key), now);
      out.push_back(std::move(h));
    }
    queue.swap(keep);
  });
  if (out.empty()) return 0;
  BACKUP_FLAGS.replayed.fetch_add(out.size());
  // Noted as sent when it leaves, with the heartbeat that announces it (as the gate does).
  for (auto& h : out) (void)send_cue_message(h.msg, note_sent_targets(std::move(h.keys), h.frame, now, snap.window));
  return out.size();
}

// Maps "host:port" to the machine that sends there. Only a Hold verdict names another owner;
// otherwise the target counts as this machine's.
std::map<std::string, uint64_t> BackupNetLoop::owner_map(MonoTime now) {
  std::map<std::string, uint64_t> owners;
  const auto targets = schedule_targets();
  if (targets.empty()) return owners;
  const BackupSnapshot snap = backup_snapshot(now);
  for (const auto& [host, port] : targets) {
    const TargetVerdict v = decide_target(snap, target_keys(host, port).keys, std::nullopt);
    owners[host + ":" + std::to_string(port)] = v.kind == TargetVerdict::Kind::Hold ? v.owner : machine_id();
  }
  return owners;
}

// A takeover is a target present in both maps whose owner was another machine and is now this one.
// A target that is new in the schedule is not one, and neither is anything on the first pass, when
// there is no earlier map.
void BackupNetLoop::takeover(const std::map<std::string, uint64_t>& owners, MonoTime now, uint64_t replayed) {
  const uint64_t me = machine_id();
  bool detected = false;
  if (!previous_owners_.empty()) {
    std::vector<std::string> from;
    for (const auto& [key, owner] : owners) {
      if (owner != me) continue;
      auto it = previous_owners_.find(key);
      if (it == previous_owners_.end() || it->second == me) continue;
      auto n = names_.find(it->second);
      const std::string name = n == names_.end() ? "?" : n->second;
      if (std::find(from.begin(), from.end(), name) == from.end()) from.push_back(name);
    }
    if (!from.empty()) {
      note_backup_takeover();
      std::string joined;
      for (const auto& n : from) joined += (joined.empty() ? "" : ", ") + n;
      pending_ = PendingTakeover{joined, now, replayed};
      detected = true;
    }
  }
  // The pass that detects a takeover has already stored its own count, so only later passes add
  // theirs.
  if (!detected && pending_) pending_->sent += replayed;
  // The report waits 300 ms so that it includes messages replayed in the passes after the
  // takeover. It is discarded if by then this machine owns no target or is not live.
  if (pending_ && now >= pending_->at && now - pending_->at >= 300ms) {
    const bool mine = std::any_of(owners.begin(), owners.end(), [&](const auto& o) { return o.second == me; });
    if (mine && local_time_source(clock_).live) {
      Json payload = Json::object();
      payload["sent"] = pending_->sent;
      payload["from"] = pending_->names;
      emit_backup_event("backup-takeover", payload);
    }
    pending_.reset();
  }
}

// Compares the identities, not their number, so one peer replaced by another still raises the
// event. alive_ starts empty, so a machine without peers raises none at start.
void BackupNetLoop::peers_event(MonoTime now) {
  auto ids = peer_table().alive_ids(now);
  std::set<uint64_t> alive(ids.begin(), ids.end());
  if (alive != alive_) emit_backup_event("backup-peers", backup_status_json());
  alive_ = std::move(alive);
}

void BackupNetLoop::follow(MonoTime now) {
  if (!read_backup_config().follow || BACKUP_FLAGS.fetching.load()) return;
  const auto leader = peer_table().pick_leader(now, clamp_role(read_backup_config().role), machine_id());
  if (!leader) return;
  const auto hash = parse_hex_u64(leader->beat.sh);
  // A leader's hash that was matched once is not looked at again, so changing the show here
  // afterwards starts no fetch until the leader's hash changes too.
  if (!hash || *hash == 0 || *hash == matched_leader_hash()) return;
  if (current_show_hash() == *hash) {
    set_matched_leader_hash(*hash);
    Json state = Json::object();
    state["from"] = leader->beat.n;
    state["state"] = "same";
    set_sync_state(std::move(state));
    return;
  }
  const MonoTime t = clock_.now();
  // The same hash is tried at most once in 10 s, while a different one is fetched at once.
  if (fetch_hash_ == *hash && (t < fetch_at_ || t - fetch_at_ < 10s)) return;
  fetch_hash_ = *hash;
  fetch_at_ = t;
  // Set before the fetch starts; while it is set, later passes leave follow at its first line.
  BACKUP_FLAGS.fetching.store(true);
  start_show_fetch(leader->beat.n, leader->addr, leader->beat.hp == 0 ? 40405 : leader->beat.hp);
}

void set_backup_app_handle(const AppHandle& app) { g_app.set(app); }

// Does nothing until the handle is set, so the loop can also run without an application.
void emit_backup_event(std::string_view event, const Json& payload) {
  if (auto app = g_app.get()) (void)app->emit(event, payload);
}

std::vector<uint8_t> empty_osc_bundle() {
  std::vector<uint8_t> b = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return b;
}

void start_backup_threads() {
  install_cue_announcer();
  // A thread that cannot start is not retried; the other one still starts.
  try {
    // The loop object lives on this thread alone, which is why its members need no lock.
    spawn_named("backup-net", [] {
      raise_thread_priority();
      BackupNetLoop loop(backup_clock(), open_beat_socket);
      for (;;) loop.pass();
    }).detach();
  } catch (const std::exception&) {
  }
  try {
    spawn_named("backup-http", [] { backup_http_loop(); }).detach();
  } catch (const std::exception&) {
  }
}

void backup_leave() {
  if (!BACKUP_FLAGS.enabled.load()) return;
  BACKUP_FLAGS.mute.store(true, std::memory_order_release);
  // Muting stops new ordinary beats; the pause gives one already under way time to leave before
  // the goodbyes.
  std::this_thread::sleep_for(8ms);
  std::shared_ptr<BeatLink> s;
  {
    std::lock_guard lock(g_socket_mu);
    // Copied under the lock and used without it, so publish_socket isn't held up by the sends and
    // pauses below.
    s = g_socket;
  }
  if (!s) return;
  // Sent three times because a datagram can get lost; with the pause above, leaving takes a little
  // over 23 ms.
  for (int i = 0; i < 3; ++i) {
    s->send_beat(true);
    std::this_thread::sleep_for(5ms);
  }
}

}  // namespace ksrn
