/*
 * Receives the sibling's JSON datagrams and sends it the clock, in one loop. handle_bpm_datagram
 * sorts each datagram by its "t": a hello sets or renews link.peer, while a bye or press counts
 * only from that peer's address. Each pass then expires a silent peer and, once the period is
 * over, sends a clock message. Peer, state text and playing folder have a mutex each;
 * bpm_clock_message takes folder_mu while the loop holds peer_mu, so no code may take the two in
 * the opposite order.
 */
#include "links/bpm_link.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "links/json_fields.h"
#include "midi/midi_input.h"
#include "midi/midi_udp_test.h"
#include "midi/timecode_stamp.h"
#include "timecode/reader_slot.h"
#include "timecode/snapshot.h"
#include "util/utf8.h"

namespace ksrn {

namespace {

constexpr auto kPeerSilence = std::chrono::milliseconds(2500);
constexpr auto kRunningPeriod = std::chrono::milliseconds(10);
constexpr auto kStandingPeriod = std::chrono::milliseconds(100);
// The loop never sleeps longer than this, so a hello is answered and a silent peer dropped promptly.
constexpr auto kMaxWait = std::chrono::milliseconds(50);
constexpr size_t kReceiveBuffer = 8192;
constexpr size_t kMaxAppChars = 40;
constexpr size_t kMaxVerChars = 20;
constexpr uint8_t kDefaultNote = 36;
constexpr uint8_t kDefaultValue = 127;

// "Silent for more than 2.5 s"; an instant in the future counts as just heard.
bool silent_too_long(MonoTime last, MonoTime now) { return now > last && now - last > kPeerSilence; }

// Answers 0 when `to` is not after `from`: a timecode state stamped after the caller took `now`
// gets age 0, not a negative one.
double ms_between(MonoTime from, MonoTime to) {
  if (to <= from) return 0.0;
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// A hello from the linked address renews name, version and time and is welcomed, but announces no
// change. From another address it takes the link only once the first peer is silent: last heard at
// 0 ms, that peer still holds at 2500 ms and gives way just after. Until then the newcomer gets no
// answer.
void handle_hello(BpmLink& link, const AppHandle& app, const SendTo& send, const Json& value, const UdpAddr& from) {
  const std::string name = utf8_first_chars(json_text_member(value, "app").value_or("Pulsdrift"), kMaxAppChars);
  const std::string ver = utf8_first_chars(json_text_member(value, "ver").value_or(""), kMaxVerChars);
  const MonoTime now = link.clock->now();
  bool changed = false;
  {
    std::lock_guard lock(link.peer_mu);
    if (link.peer && link.peer->addr != from) {
      // One sibling at a time: a second one waits until the first has fallen silent.
      if (!silent_too_long(link.peer->last, now)) return;
      changed = true;
    } else if (!link.peer) {
      changed = true;
    }
    link.peer = BpmPeer{from, name, ver, now};
  }
  send(from, bpm_welcome_message(link));
  // Emitted after the lock is released, because bpm_link_status locks peer_mu itself and one
  // thread cannot lock a std::mutex twice.
  if (changed) emit_bpm_link(link, app);
}

void handle_bye(BpmLink& link, const AppHandle& app, const UdpAddr& from) {
  {
    std::lock_guard lock(link.peer_mu);
    if (!link.peer || link.peer->addr != from) return;
    link.peer.reset();
  }
  emit_bpm_link(link, app);
}

void handle_press(BpmLink& link, const Json& value, const UdpAddr& from) {
  {
    std::lock_guard lock(link.peer_mu);
    if (!link.peer || link.peer->addr != from) return;
  }
  const auto bytes = bpm_press_bytes(value);
  if (!bytes) return;
  std::optional<PressPosition> position;
  // "frame" counts only beside a numeric "pos"; without that the press goes on with no position.
  if (const auto it = value.find("pos"); it != value.end() && it->is_number()) {
    position = PressPosition{it->get<double>(), json_int_member(value, "frame")};
  }
  handle_midi_message("Pulsdrift", *bytes, position);
  link.presses.fetch_add(1);
}

}  // namespace

BpmLink& bpm_link() {
  // Never destroyed: the link's threads may still use it while the process exits.
  static BpmLink* const link = new BpmLink();
  return *link;
}

uint16_t bpm_udp_port() {
  const char* env = std::getenv("KSRN_BPM_PORT");
  if (!env || !is_valid_utf8(env)) return kBpmDefaultPort;
  return parse_test_port(env).value_or(kBpmDefaultPort);
}

std::optional<std::array<uint8_t, 3>> bpm_press_bytes(const Json& press) {
  const auto kind = json_text_member(press, "k");
  if (!kind) return std::nullopt;
  uint8_t nibble = 15;
  // "ch" counts from 1 and MIDI's channel nibble from 0, so 1 gives 0 and 16 gives 15; 0 is taken
  // as channel 1, anything above 16 as channel 16.
  if (const auto ch = json_uint_member(press, "ch")) nibble = *ch == 0 ? 0 : *ch <= 16 ? uint8_t(*ch - 1) : 15;
  const auto clamp7 = [](std::optional<uint64_t> v, uint8_t fallback) {
    return v ? static_cast<uint8_t>(std::min<uint64_t>(*v, 127)) : fallback;
  };
  const uint8_t note = clamp7(json_uint_member(press, "n"), kDefaultNote);
  const uint8_t value = clamp7(json_uint_member(press, "v"), kDefaultValue);
  // In MIDI a note-on with velocity 0 means note-off, so a press with value 0 is sent with 1.
  if (*kind == "on") return std::array<uint8_t, 3>{uint8_t(0x90 + nibble), note, std::max<uint8_t>(value, 1)};
  if (*kind == "off") return std::array<uint8_t, 3>{uint8_t(0x80 + nibble), note, 0};
  if (*kind == "cc") return std::array<uint8_t, 3>{uint8_t(0xB0 + nibble), note, value};
  return std::nullopt;
}

void handle_bpm_datagram(BpmLink& link, const AppHandle& app, const SendTo& send, const Json& value, const UdpAddr& from) {
  const auto t = json_text_member(value, "t");
  if (!t) return;
  if (*t == "bye") {
    handle_bye(link, app, from);
  } else if (*t == "hello") {
    handle_hello(link, app, send, value, from);
  } else if (*t == "press") {
    handle_press(link, value, from);
  }
}

bool expire_bpm_peer(BpmLink& link, const AppHandle& app) {
  const MonoTime now = link.clock->now();
  {
    std::lock_guard lock(link.peer_mu);
    if (!link.peer || !silent_too_long(link.peer->last, now)) return false;
    link.peer.reset();
  }
  emit_bpm_link(link, app);
  return true;
}

std::string bpm_welcome_message(const BpmLink& link) {
  Json j = Json::object();
  j["app"] = "Kestrune";
  // Stays 0 until the HTTP service has bound its port.
  j["http"] = link.http_port.load(std::memory_order_acquire);
  j["sv"] = link.state_version.load();
  j["t"] = "welcome";
  j["ver"] = kProgramVersion;
  return j.dump();
}

std::string bpm_clock_message(BpmLink& link, uint64_t seq) {
  const TimecodeSnapshot snap = timecode_snapshot(*link.clock);
  std::optional<std::string> folder = snap.folder;
  // The snapshot's own folder comes first; the one from the front end's state stands in only for
  // the "clock" source.
  if (!folder && snap.src == "clock") {
    std::lock_guard lock(link.folder_mu);
    folder = link.playing_folder;
  }
  const MonoTime now = link.clock->now();
  double age = 0.0;
  // Age is measured for "ltc" alone, and only while its reader runs; otherwise it stays 0.
  if (snap.src == "ltc" && ltc_reader_status().running) {
    if (const auto state = read_ltc_state()) age = ms_between(state->at, now);
  }
  Json j = Json::object();
  j["age"] = age;
  j["folder"] = folder ? Json(*folder) : Json(nullptr);
  j["fps"] = snap.fps;
  j["frame"] = snap.frame;
  j["ms"] = ms_since_start(now);
  j["pos"] = json_f64(snap.pos);
  j["run"] = snap.running;
  j["seq"] = seq;
  j["src"] = snap.src;
  j["sv"] = link.state_version.load();
  j["t"] = "clk";
  return j.dump();
}

Json bpm_link_status(BpmLink& link) {
  Json j = Json::object();
  {
    std::lock_guard lock(link.peer_mu);
    j["connected"] = link.peer.has_value();
    j["app"] = link.peer ? link.peer->app : "";
    j["ver"] = link.peer ? link.peer->ver : "";
  }
  j["presses"] = link.presses.load();
  return j;
}

void emit_bpm_link(BpmLink& link, const AppHandle& app) { app.emit("bpm-link", bpm_link_status(link)); }

// Text that does not parse is still stored and versioned, but leaves the playing folder as it was.
void store_bpm_state(BpmLink& link, const std::string& json) {
  if (const auto parsed = parse_json(json)) {
    std::lock_guard lock(link.folder_mu);
    link.playing_folder = json_text_member(*parsed, "playingFolderId");
  }
  std::lock_guard lock(link.state_mu);
  if (*link.state_json == json) return;
  // Replaced rather than edited in place: a reader that got the old pointer from bpm_state_text
  // keeps a whole text without holding the lock.
  link.state_json = std::make_shared<const std::string>(json);
  link.state_version.fetch_add(1);
}

std::shared_ptr<const std::string> bpm_state_text(BpmLink& link) {
  std::lock_guard lock(link.state_mu);
  return link.state_json;
}

void bpm_link_udp_loop(AppHandle app, BpmLink& link) {
  const uint16_t port = bpm_udp_port();
  std::string error;
  auto socket = UdpSocket::bind_loopback(port, &error);
  if (!socket) {
    std::fprintf(stderr, "[bpm-link] UDP %u busy (%s) \u2014 Pulsdrift link off in this instance\n", unsigned(port),
                 error.c_str());
    return;
  }
  const SendTo send = [&socket](const UdpAddr& to, std::string_view bytes) { (void)socket->send_to(to, bytes); };
  std::vector<uint8_t> buffer(kReceiveBuffer);
  uint64_t seq = 0;
  // One second back, so the first clock datagram leaves as soon as a peer links.
  MonoTime last_sent = link.clock->now() - std::chrono::seconds(1);
  for (;;) {
    bool linked;
    {
      std::lock_guard lock(link.peer_mu);
      linked = link.peer.has_value();
    }
    auto period = kStandingPeriod;
    auto wait = std::chrono::duration_cast<std::chrono::microseconds>(kMaxWait);
    if (linked) {
      if (timecode_snapshot(*link.clock).running) period = kRunningPeriod;
      // Time left until the next clock message, held between 1 and 50 ms. Standing and sent 30 ms
      // ago, 70 ms remain and the wait is 50; running and sent 4 ms ago, it is 6. An overdue
      // message gives a negative value, which the floor turns into a short wait.
      const auto due = std::chrono::duration_cast<std::chrono::microseconds>(last_sent + period - link.clock->now());
      wait = std::clamp(due, std::chrono::microseconds(1000), std::chrono::microseconds(kMaxWait));
    }
    socket->set_receive_timeout_us(wait.count());
    const auto got = socket->receive(buffer);
    if (got.status == UdpSocket::RecvStatus::Datagram && got.from.is_loopback()) {
      const std::string_view text(reinterpret_cast<const char*>(buffer.data()), got.size);
      if (const auto value = parse_json(text)) handle_bpm_datagram(link, app, send, *value, got.from);
    }
    // Runs after the datagram is handled, so a hello that has just arrived renews the peer before
    // its silence is measured.
    expire_bpm_peer(link, app);
    {
      std::lock_guard lock(link.peer_mu);
      const MonoTime now = link.clock->now();
      if (link.peer && now - last_sent >= period) {
        // Built and sent under the peer lock, so a bye or a replacement cannot slip in between.
        send(link.peer->addr, bpm_clock_message(link, ++seq));
        // Set to now, not moved on by one period, so a late pass is not followed by a burst of
        // messages.
        last_sent = now;
      }
    }
  }
}

}  // namespace ksrn
