/*
 * Turns this machine's current state into one encoded datagram and sends it to the local broadcast
 * addresses and the configured peers. send_heartbeat takes the order lock, has heartbeat_datagrams
 * build the beat, encode it and collect the destinations, and then sends the same bytes to each
 * address. Peers given by name go through a cache filled by detached threads, so building a beat
 * doesn't wait for name resolution. The playing folder and the name cache each have a mutex of
 * their own.
 */
#include "backup/heartbeat.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "backup/flags.h"
#include "backup/gate.h"
#include "backup/machine_id.h"
#include "backup/show_hash.h"
#include "backup/time_source.h"
#include "cues/installed.h"
#include "project/audio_store.h"
#include "util/thread_name.h"

namespace ksrn {
namespace {

// Guards g_playing_folder, so a beat built on one thread never copies the string while another
// thread replaces it.
std::mutex g_folder_mu;
std::optional<std::string> g_playing_folder;

// Writes the address into a zeroed sockaddr_storage, so IPv4 and IPv6 destinations fit one vector.
// The port is converted to network byte order; the four address bytes are already in that order
// and are copied as they stand.
sockaddr_storage ipv4_dest(const Ipv4& a, uint16_t port) {
  sockaddr_storage ss{};
  auto* sin = reinterpret_cast<sockaddr_in*>(&ss);
  sin->sin_family = AF_INET;
  sin->sin_port = htons(port);
  std::memcpy(&sin->sin_addr, a.data(), 4);
  return ss;
}

// Accepts numeric addresses only, IPv4 first and then IPv6, and never asks a resolver. nullopt
// tells heartbeat_destinations to treat the text as a name.
std::optional<sockaddr_storage> literal_dest(const std::string& text, uint16_t port) {
  sockaddr_storage ss{};
  auto* sin = reinterpret_cast<sockaddr_in*>(&ss);
  if (inet_pton(AF_INET, text.c_str(), &sin->sin_addr) == 1) {
    sin->sin_family = AF_INET;
    sin->sin_port = htons(port);
    return ss;
  }
  auto* sin6 = reinterpret_cast<sockaddr_in6*>(&ss);
  if (inet_pton(AF_INET6, text.c_str(), &sin6->sin6_addr) == 1) {
    sin6->sin6_family = AF_INET6;
    sin6->sin6_port = htons(port);
    return ss;
  }
  return std::nullopt;
}

// IPv4 before IPv6, then address bytes, then port.
auto dest_order(const sockaddr_storage& d) {
  // An IPv4 address fills the first 4 bytes and leaves 12 zeros, so both families compare as
  // arrays of one size. The leading 0 or 1 of the tuple keeps an IPv4 address apart from an IPv6
  // one with the same bytes.
  std::array<uint8_t, 16> bytes{};
  uint16_t port = 0;
  if (d.ss_family == AF_INET) {
    const auto* s = reinterpret_cast<const sockaddr_in*>(&d);
    std::memcpy(bytes.data(), &s->sin_addr, 4);
    // In host order ports sort by number; read raw on a little-endian machine, port 256 (0x0100)
    // would compare as 1.
    port = ntohs(s->sin_port);
  } else {
    const auto* s = reinterpret_cast<const sockaddr_in6*>(&d);
    std::memcpy(bytes.data(), &s->sin6_addr, 16);
    port = ntohs(s->sin6_port);
  }
  return std::make_tuple(d.ss_family == AF_INET ? 0 : 1, bytes, port);
}

constexpr auto kResolvedFor = std::chrono::seconds(30);
constexpr auto kRetryAfter = std::chrono::seconds(2);

}  // namespace

void set_playing_folder(std::optional<std::string> folder) {
  std::lock_guard lock(g_folder_mu);
  g_playing_folder = std::move(folder);
}

// Returns a copy, so the caller can use the string after the lock is released.
std::optional<std::string> playing_folder() {
  std::lock_guard lock(g_folder_mu);
  return g_playing_folder;
}

Beat build_beat(bool bye, MonoTime now) {
  const BackupConfig config = read_backup_config();
  const LocalTimeSource time = local_time_source();
  Beat b;
  b.m = "ksrn";
  b.g = config.group;
  b.id = hex16(machine_id());
  b.n = config.name;
  b.r = config.role;
  b.ver = "3.1.1";
  b.h = time.live && !bye;
  b.s = time.src;
  b.p = time.pos;
  b.lf = sent_targets().recent(now);
  if (!bye && time.live) {
    const auto targets = schedule_targets();
    if (!targets.empty()) {
      // One snapshot serves all targets, so the verdicts within a beat rest on the same view of
      // the peers.
      const BackupSnapshot snap = backup_snapshot(now);
      for (const auto& [host, port] : targets) {
        const TargetKeys keys = target_keys(host, port);
        // Only a Send verdict counts as owning the target, and an owned target adds all its keys.
        // No frame is passed because the question is about the destination, not about one cue.
        if (decide_target(snap, keys.keys, std::nullopt).kind == TargetVerdict::Kind::Send)
          b.own.insert(b.own.end(), keys.keys.begin(), keys.keys.end());
      }
    }
  }
  b.f = time.fps;
  b.run = time.running;
  b.fo = playing_folder();
  b.t = schedule_target_keys();
  b.sh = current_show_hash_text();
  b.hp = backup_http_port();
  b.bye = bye;
  b.inst = hex16(instance_id());
  return b;
}

std::string encode_heartbeat(const Beat& beat) {
  bool trimmed = false;
  std::string out = encode_beat_bounded(beat, kMaxBeatBytes, trimmed);
  // Static and atomic, so the notice is printed once per process even if two threads encode at the
  // same time: exchange returns true to every caller after the first.
  static std::atomic<bool> reported{false};
  if (trimmed && !reported.exchange(true))
    std::fprintf(stderr, "[backup] heartbeat larger than one datagram: its target lists were shortened\n");
  return out;
}

// Answers at once from the cache. An address past its age limit is still returned while its
// refresh runs, so a known peer isn't skipped in the meantime.
std::optional<sockaddr_storage> PeerNameCache::lookup(const std::string& name, uint16_t port) {
  const MonoTime now = backup_clock().now();
  std::lock_guard lock(mu_);
  auto [it, fresh] = cache_.try_emplace(name);
  Entry& e = it->second;
  const auto age = now - e.at;
  // An entry with an address is stale after 31 s but not after 29 s; one without is stale after 3
  // s. The last test covers a clock that reads earlier than the stamp, whose negative age would
  // pass neither limit.
  const bool stale = fresh || age > (e.addr ? kResolvedFor : kRetryAfter) || now < e.at;
  if (stale && !e.pending) {
    // Set before the thread starts, so the frequent heartbeats don't start another thread for a
    // name that is still being looked up.
    e.pending = true;
    resolve_in_background(name, port);
  }
  if (!e.addr) return std::nullopt;
  sockaddr_storage out = *e.addr;
  // The cached address was resolved with some port; the heartbeat port is read fresh every time.
  if (out.ss_family == AF_INET) reinterpret_cast<sockaddr_in*>(&out)->sin_port = htons(port);
  else reinterpret_cast<sockaddr_in6*>(&out)->sin6_port = htons(port);
  return out;
}

// Must be called with mu_ held. The new thread runs getaddrinfo without the lock and takes it just
// to store the answer. It captures `this`, so the cache has to outlive it.
void PeerNameCache::resolve_in_background(std::string name, uint16_t port) {
  try {
    spawn_named("backup-resolve", [this, name, port] {
      addrinfo hints{};
      // The address family stays unspecified, so IPv4 and IPv6 answers both count. Of the answers,
      // the first is used.
      hints.ai_socktype = SOCK_DGRAM;
      addrinfo* res = nullptr;
      std::optional<sockaddr_storage> addr;
      if (getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &res) == 0 && res) {
        sockaddr_storage ss{};
        std::memcpy(&ss, res->ai_addr, std::min<size_t>(res->ai_addrlen, sizeof ss));
        addr = ss;
      }
      if (res) freeaddrinfo(res);
      std::lock_guard lock(mu_);
      Entry& e = cache_[name];
      // A failed lookup leaves an earlier address in place, so a peer whose name stops resolving
      // for a while still gets heartbeats.
      if (addr) e.addr = addr;
      // Stamped when the lookup ends, so the time a slow resolver took doesn't count towards the
      // entry's age.
      e.at = backup_clock().now();
      e.pending = false;
    }).detach();
  } catch (const std::exception&) {
    cache_[name].pending = false;  // called under mu_; tried again on the next heartbeat
  }
}

PeerNameCache& peer_name_cache() {
  static PeerNameCache* cache = new PeerNameCache;  // outlives detached resolver threads
  return *cache;
}

std::vector<sockaddr_storage> heartbeat_destinations(const BackupConfig& config, uint16_t port) {
  std::vector<sockaddr_storage> out;
  for (const auto& b : local_ipv4_interfaces().broadcast) out.push_back(ipv4_dest(b, port));
  out.push_back(ipv4_dest({255, 255, 255, 255}, port));
  for (const auto& peer : config.peers) {
    if (auto d = literal_dest(peer, port)) out.push_back(*d);
    else if (auto r = peer_name_cache().lookup(peer, port)) out.push_back(*r);
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return dest_order(a) < dest_order(b); });
  out.erase(std::unique(out.begin(), out.end(), [](const auto& a, const auto& b) { return dest_order(a) == dest_order(b); }),
            out.end());
  return out;
}

// Doesn't take the order lock itself: the caller holds beat_order_lock() from before this call
// until the datagrams have left.
HeartbeatDatagrams heartbeat_datagrams(bool bye) {
  const MonoTime now = backup_clock().now();
  return {encode_heartbeat(build_beat(bye, now)), heartbeat_destinations(read_backup_config(), backup_udp_port())};
}

// The lock moves to the caller and lasts as long as the caller's variable. The mutex isn't
// recursive, so a thread that holds it must not call send_heartbeat.
std::unique_lock<std::mutex> beat_order_lock() {
  static std::mutex mu;
  return std::unique_lock(mu);
}

void send_heartbeat(int fd, bool bye) {
  const auto order = beat_order_lock();
  const HeartbeatDatagrams beat = heartbeat_datagrams(bye);
  for (const auto& d : beat.to) {
    // The length has to fit the address family; some systems refuse an IPv4 address passed with
    // the size of the whole storage.
    const socklen_t len = d.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    (void)::sendto(fd, beat.bytes.data(), beat.bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&d), len);
  }
}

}  // namespace ksrn
