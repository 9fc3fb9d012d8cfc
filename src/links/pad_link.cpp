/*
 * Keeps up a UDP conversation with the pad-light sibling. pad_link_udp_loop sends hellos and hands
 * the peer's datagrams to handle_pad_datagram, which tracks when the sibling was last heard, turns
 * presses into MIDI messages and starts layout fetches; update_pad_link_state then derives the up
 * flag from that instant. Commands light pads and read the status through the same PadLink, so its
 * groups of data each have their own mutex. Sending depends on the loop having published its
 * socket.
 */
#include "links/pad_link.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "links/bpm_link.h"
#include "links/json_fields.h"
#include "links/pad_fetch.h"
#include "links/pad_keys.h"
#include "links/siphash.h"
#include "midi/midi_input.h"
#include "midi/midi_udp_test.h"
#include "timecode/snapshot.h"
#include "util/utf8.h"

namespace ksrn {

namespace {

constexpr auto kLinkWindow = std::chrono::seconds(3);
constexpr auto kHelloEvery = std::chrono::seconds(1);
// The loop wakes at least this often, so a change of "rec" or "run" is told within about 50 ms.
constexpr int64_t kReceiveTimeoutUs = 50'000;
constexpr auto kErrorPause = std::chrono::milliseconds(20);
constexpr auto kSocketRetry = std::chrono::seconds(5);
constexpr int kReceiveBufferBytes = 1 << 20;
constexpr size_t kMaxDatagram = 16384;
constexpr size_t kMaxAppChars = 40;
constexpr size_t kMaxVerChars = 24;
constexpr size_t kMaxHashes = 2048;
constexpr size_t kMaxLights = 1024;
constexpr std::string_view kPadPort = "Vantorel MIDI Pad";
constexpr std::string_view kBye = R"({"t":"bye"})";

// Heard less than 3 whole seconds ago (an instant in the future counts as now).
bool heard_recently(const std::optional<MonoTime>& last_heard, MonoTime now) {
  return last_heard && (*last_heard > now || now - *last_heard < kLinkWindow);
}

// Does nothing until pad_link_udp_loop has published its sender.
void send(PadLink& link, const UdpAddr& to, std::string_view bytes) {
  if (const auto sender = link.socket.get()) (*sender)(to, bytes);
}

// The pad's description travels with a press only when it is new or changed since the last one of its key.
std::optional<Json> new_pad_description(PadLink& link, const Json& press) {
  const auto it = press.find("pad");
  if (it == press.end() || !it->is_object()) return std::nullopt;
  const auto key = json_text_member(*it, "key");
  if (!key || !is_valid_pad_key(*key)) return std::nullopt;
  std::string text = it->dump();
  // The byte 0xFF cannot occur in UTF-8, so it marks the end of the hashed text unambiguously.
  text.push_back('\xFF');
  const uint64_t hash = siphash13(0, 0, text);
  std::lock_guard lock(link.hash_mu);
  if (const auto known = link.hash_cache.find(*key); known != link.hash_cache.end() && known->second == hash)
    return std::nullopt;
  // Valid keys cover 3 * 16 * 128 = 6144 combinations, so the bound can be reached. Emptying the
  // whole cache only means that descriptions travel once more with the next presses.
  if (link.hash_cache.size() > kMaxHashes) link.hash_cache.clear();
  link.hash_cache[*key] = hash;
  return *it;
}

void handle_press(PadLink& link, const Json& press) {
  // Checked before the description is looked up, so a press that is dropped does not mark its
  // description as already delivered.
  const auto bytes = pad_press_bytes(press);
  if (!bytes) return;
  auto pad = new_pad_description(link, press);
  handle_midi_message(kPadPort, *bytes, std::nullopt, std::string("lanternix"), std::move(pad));
  link.presses.fetch_add(1);
}

// was_alive must be the state before this datagram, because last_heard is renewed at once and
// would make a link just coming up look old.
void handle_welcome(PadLink& link, const Json& value, std::optional<MonoTime>& last_heard, bool was_alive) {
  last_heard = link.clock->now();
  // A missing or out-of-range port leaves the last known one in place.
  if (const auto http = json_uint_member(value, "http"); http && *http >= 1 && *http <= 65535)
    link.http_port.store(static_cast<uint16_t>(*http));
  const std::string app = utf8_first_chars(json_text_member(value, "app").value_or("Lanternix"), kMaxAppChars);
  const std::string ver = utf8_first_chars(json_text_member(value, "ver").value_or(""), kMaxVerChars);
  bool changed;
  {
    // The lock ends with this block, before emit_pad_link, which takes info_mu again through
    // pad_link_status.
    std::lock_guard lock(link.info_mu);
    changed = link.info.app != app || link.info.ver != ver;
    link.info.app = app;
    link.info.ver = ver;
  }
  // A link coming up is reported by the loop anyway.
  if (was_alive && changed) emit_pad_link(link);
  const uint64_t have = link.pads_version.load();
  const auto sv = json_uint_member(value, "sv");
  // Fetches when the link comes up, when the announced version differs from the kept one, and on
  // each welcome as long as no version is known. start_pad_fetch itself holds back repeats while a
  // fetch runs or pauses after a failure.
  if (!was_alive || (sv && *sv != have) || have == kNoPadsVersion) link.start_fetch();
}

void handle_pads(PadLink& link, const Json& value) {
  const auto sv = json_uint_member(value, "sv");
  // An announcement without "sv" cannot be compared and therefore leads to a fetch.
  if (sv && *sv == link.pads_version.load()) return;
  {
    // The sibling says there is something new: an earlier failure no longer holds the fetch back.
    std::lock_guard lock(link.failed_mu);
    link.fetch_failed_at.reset();
  }
  // Set before start_fetch: if a fetch is running, the call returns early and the running thread
  // finds the flag when it ends. If none is running, start_pad_fetch clears the flag itself.
  link.fetch_again.store(true);
  link.start_fetch();
}

// Splits "kind:ch:n" for lighting; channel and number are decimal, at most 255, with an optional "+".
std::optional<PadLight> parse_light_key(std::string_view key) {
  const size_t c1 = key.find(':');
  if (c1 == std::string_view::npos) return std::nullopt;
  const size_t c2 = key.find(':', c1 + 1);
  if (c2 == std::string_view::npos) return std::nullopt;
  // A third colon ends the number and the rest is ignored, unlike in is_valid_pad_key: "cc:2:64:x"
  // gives channel 2, number 64. The kind "pb" is refused, as only notes and controllers can be
  // lit.
  const size_t c3 = key.find(':', c2 + 1);
  const std::string_view kind = key.substr(0, c1);
  const auto ch = parse_test_port(key.substr(c1 + 1, c2 - c1 - 1));
  const auto n = parse_test_port(key.substr(c2 + 1, c3 == std::string_view::npos ? std::string_view::npos : c3 - c2 - 1));
  if (!ch || !n || *ch > 255 || *n > 255) return std::nullopt;
  if (*ch < 1 || *ch > 16 || *n > 127 || (kind != "n" && kind != "cc")) return std::nullopt;
  return PadLight{uint8_t(*ch), uint8_t(*n), std::string(kind)};
}

}  // namespace

PadLink& pad_link() {
  // Never destroyed: the link's threads may still use it while the process exits.
  static PadLink* const link = [] {
    auto* l = new PadLink();
    // Set before the link is handed out, because the datagram handlers call start_fetch without
    // checking it.
    l->start_fetch = [l] { start_pad_fetch(*l); };
    return l;
  }();
  return *link;
}

// Builds the three MIDI bytes, with the channel counted from 0 in the low half of the first: "on"
// with ch 10, n 36 and v 100 gives 0x99, 36, 100. A missing or mistyped "n" or "v" counts as 0; an
// unknown kind or a value out of range gives nullopt.
std::optional<std::array<uint8_t, 3>> pad_press_bytes(const Json& press) {
  const auto kind = json_text_member(press, "k");
  const auto ch = json_uint_member(press, "ch");
  if (!kind || !ch || *ch < 1 || *ch > 16) return std::nullopt;
  const uint64_t n = json_uint_member(press, "n").value_or(0);
  const uint64_t v = json_uint_member(press, "v").value_or(0);
  if (n > 127) return std::nullopt;
  const auto nibble = static_cast<uint8_t>(*ch - 1);
  const auto note = static_cast<uint8_t>(n);
  if (*kind == "off") return std::array<uint8_t, 3>{uint8_t(0x80 + nibble), note, 0};
  if (*kind == "on" && v <= 127) return std::array<uint8_t, 3>{uint8_t(0x90 + nibble), note, uint8_t(v)};
  if (*kind == "cc" && v <= 127) return std::array<uint8_t, 3>{uint8_t(0xB0 + nibble), note, uint8_t(v)};
  // The 14-bit bend value is split into 7-bit halves, the low one first: 8192 gives 0 and 64.
  if (*kind == "pb" && v <= 16383) return std::array<uint8_t, 3>{uint8_t(0xE0 + nibble), uint8_t(v % 128), uint8_t(v / 128)};
  return std::nullopt;
}

UdpAddr pad_peer_addr() {
  uint16_t port = kPadDefaultPort;
  // An unreadable value or port 0 keeps the default port.
  if (const char* env = std::getenv("KSRN_LANTERNIX_PORT"); env && is_valid_utf8(env)) {
    if (const auto p = parse_test_port(env); p && *p != 0) port = *p;
  }
  return UdpAddr{kLoopbackIp, port};
}

std::string pad_hello_message(bool rec, bool running) {
  Json j = Json::object();
  j["app"] = "Kestrune";
  j["rec"] = rec;
  j["run"] = running;
  j["t"] = "hello";
  j["ver"] = kProgramVersion;
  return j.dump();
}

std::string pad_feedback_message(std::string_view kind, uint8_t ch, uint8_t n, bool on) {
  Json j = Json::object();
  j["ch"] = ch;
  j["k"] = kind == "cc" ? "cc" : on ? "on" : "off";
  j["n"] = n;
  j["t"] = "fb";
  // A controller carries "v" in both states, 127 or 0, because its kind does not tell on from off.
  // A note says so in "k" and has a "v" only when lit.
  if (kind == "cc") {
    j["v"] = on ? 127 : 0;
  } else if (on) {
    j["v"] = 127;
  }
  return j.dump();
}

// Only "welcome" renews last_heard; presses and announcements do not keep the link alive, and both
// are ignored while it is down. "bye" clears the instant, so the next state update takes the link
// down without waiting for the window to pass.
void handle_pad_datagram(PadLink& link, const Json& value, std::optional<MonoTime>& last_heard) {
  const bool was_alive = heard_recently(last_heard, link.clock->now());
  const auto t = json_text_member(value, "t");
  if (!t) return;
  if (*t == "bye") {
    last_heard.reset();
  } else if (*t == "pads") {
    if (was_alive) handle_pads(link, value);
  } else if (*t == "press") {
    if (was_alive && MIDI_ENABLED.load()) handle_press(link, value);
  } else if (*t == "welcome") {
    handle_welcome(link, value, last_heard, was_alive);
  }
}

// Acts only on a change, so each rise or fall of the link is emitted once.
void update_pad_link_state(PadLink& link, const std::optional<MonoTime>& last_heard) {
  const bool alive = heard_recently(last_heard, link.clock->now());
  if (alive && !link.up.load()) {
    link.up.store(true);
    emit_pad_link(link);
  } else if (!alive && link.up.load()) {
    link.up.store(false);
    // With no version known, each later welcome asks for a fetch until a document has been
    // accepted.
    link.pads_version.store(kNoPadsVersion);
    {
      std::lock_guard lock(link.lights_mu);
      link.lights.clear();  // the sibling is gone: nothing to darken
    }
    clear_pad_hash_cache(link);
    emit_pad_link(link);
  }
}

void pad_link_light(PadLink& link, const std::string& key, bool on) {
  if (!link.up.load() || !link.socket.get()) return;
  const auto pad = parse_light_key(key);
  if (!pad) return;
  {
    // The lock covers both search and change, since another thread altering the list would
    // invalidate the iterator; the datagram goes out after it is released. Lighting a pad that is
    // already lit sends again but adds no second entry.
    std::lock_guard lock(link.lights_mu);
    const auto it = std::find(link.lights.begin(), link.lights.end(), *pad);
    if (!on) {
      if (it == link.lights.end()) return;  // not lit: nothing to darken
      link.lights.erase(it);
    } else if (it == link.lights.end() && link.lights.size() < kMaxLights) {
      link.lights.push_back(*pad);
    }
  }
  send(link, link.peer, pad_feedback_message(pad->kind, pad->ch, pad->n, on));
}

void flush_pad_feedback(PadLink& link) {
  std::vector<PadLight> lit;
  {
    std::lock_guard lock(link.lights_mu);
    // Taking the whole list in one step keeps the lock away from the sending and stops two flushes
    // from darkening the same entry twice.
    lit.swap(link.lights);
  }
  for (const auto& pad : lit) send(link, link.peer, pad_feedback_message(pad.kind, pad.ch, pad.n, false));
}

// While the link is down the list is merely forgotten, with no datagrams sent.
void pad_link_dark(PadLink& link) {
  if (!link.socket.get()) return;
  if (link.up.load()) {
    flush_pad_feedback(link);
  } else {
    std::lock_guard lock(link.lights_mu);
    link.lights.clear();
  }
}

void pad_link_send_bye(PadLink& link) {
  if (!link.socket.get()) return;
  // The lights go out before the goodbye, while the sibling still counts this program as present.
  flush_pad_feedback(link);
  send(link, pad_peer_addr(), kBye);
}

// Afterwards the next press of each pad brings its description along again, which a front end that
// has just reloaded the layout depends on.
void clear_pad_hash_cache(PadLink& link) {
  std::lock_guard lock(link.hash_mu);
  link.hash_cache.clear();
}

Json pad_link_status(PadLink& link) {
  PadLinkInfo info;
  {
    std::lock_guard lock(link.info_mu);
    // Copied so that the JSON is built without the lock. The up flag and the press count are read
    // separately and may be slightly newer than the texts.
    info = link.info;
  }
  Json j = Json::object();
  j["connected"] = link.up.load();
  j["app"] = info.app;
  j["ver"] = info.ver;
  j["layout"] = info.layout;
  j["controller"] = info.controller;
  j["pads"] = info.pads;
  j["presses"] = link.presses.load();
  return j;
}

void emit_pad_link(PadLink& link) {
  if (const auto app = link.app.get()) (void)app->emit("lanternix-link", pad_link_status(link));
}

// Runs for the life of its thread and returns only when another loop has already published a
// socket.
void pad_link_udp_loop(PadLink& link) {
  std::shared_ptr<UdpSocket> socket;
  for (;;) {
    std::string error;
    // Port 0 lets the system choose a free local port.
    if (auto bound = UdpSocket::bind_loopback(0, &error)) {
      socket = std::make_shared<UdpSocket>(std::move(*bound));
      break;
    }
    std::fprintf(stderr, "[pad-link] no UDP socket (%s) \u2014 tried again in 5 s\n", error.c_str());
    link.clock->sleep_for(kSocketRetry);
  }
  socket->set_receive_timeout_us(kReceiveTimeoutUs);
  socket->set_receive_buffer(kReceiveBufferBytes);
  // Must precede publishing the sender: other threads read link.peer once they see a socket, and
  // would otherwise send to an address not yet set.
  link.peer = pad_peer_addr();
  // The sender holds its own share of the socket, which therefore lives as long as anyone can
  // still send through it.
  if (!link.socket.set([socket](const UdpAddr& to, std::string_view bytes) { (void)socket->send_to(to, bytes); }))
    return;  // another loop owns the link

  // Belongs to this thread alone and needs no lock; other threads see only the up flag derived
  // from it.
  std::optional<MonoTime> last_heard;
  struct Hello {
    MonoTime at;
    bool rec, run;
  };
  std::optional<Hello> last_hello;
  std::vector<uint8_t> buffer(kMaxDatagram + 1);
  for (;;) {
    const bool rec = MIDI_ENABLED.load();
    const bool run = timecode_snapshot(*link.clock).running;
    const MonoTime now = link.clock->now();
    // A hello goes out on the first pass, at once when either state changes, and otherwise every
    // second.
    if (!last_hello || last_hello->rec != rec || last_hello->run != run || now - last_hello->at >= kHelloEvery) {
      (void)socket->send_to(link.peer, pad_hello_message(rec, run));
      last_hello = Hello{now, rec, run};
    }
    const auto got = socket->receive(buffer);
    // Keeps the loop from spinning when receiving fails immediately each time.
    if (got.status == UdpSocket::RecvStatus::Error) std::this_thread::sleep_for(kErrorPause);
    // Only the peer's exact address and port count. A datagram over the limit is dropped whole,
    // judged by its full size, rather than parsed from a truncated copy.
    if (got.status == UdpSocket::RecvStatus::Datagram && got.from == link.peer && got.full_size <= kMaxDatagram) {
      const std::string_view text(reinterpret_cast<const char*>(buffer.data()), got.size);
      if (const auto value = parse_json(text); value && value->is_object()) handle_pad_datagram(link, *value, last_heard);
    }
    // Runs after the datagram, so a welcome raises the link in the same pass, and also after a
    // timeout, which is how silence gets noticed.
    update_pad_link_state(link, last_heard);
  }
}

}  // namespace ksrn
