#pragma once
// The pad-light sibling's UDP link. The sibling owns 127.0.0.1:47406 (KSRN_LANTERNIX_PORT); we talk to it
// from a port the system picks, in compact JSON datagrams (our members in ascending key order):
//   out: {"app":"Kestrune","rec":<MIDI input on>,"run":<timecode running>,"t":"hello","ver":"3.1.1"}
//          every second and at once when "rec" or "run" changes
//        {"ch":1-16,"k":"on"|"off"|"cc","n":0-127,"t":"fb"[,"v":127|0]}  light or darken one pad
//        {"t":"bye"}                                                        at quit
//   in:  {"t":"welcome","http":..,"app":..,"ver":..,"sv":..}  keeps the link up for 3 s
//        {"t":"pads","sv":..}                                  a new pad layout to fetch (pad_fetch.h)
//        {"t":"press","k":..,"ch":..,"n":..,"v":..,"pad":{..}} one MIDI message from "Vantorel MIDI Pad"
//        {"t":"bye"}                                           the sibling leaves
// Pad keys are "n", "cc" or "pb", the channel 1-16 and the number 0-127, joined by ":" ("n:1:60").
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "links/udp.h"
#include "midi/pad_link_flag.h"
#include "shell/shell.h"
#include "util/clock.h"
#include "util/json.h"
#include "util/set_once.h"

namespace ksrn {

inline constexpr uint16_t kPadDefaultPort = 47406;
inline constexpr uint16_t kPadDefaultHttpPort = 47407;
// PAD_PADS_VERSION when no layout was fetched since the link last came up.
inline constexpr uint64_t kNoPadsVersion = ~uint64_t{0};

struct PadLinkInfo {
  std::string app, ver, layout, controller;
  uint64_t pads = 0;
};

struct PadLight {
  uint8_t ch = 1;  // 1-16
  uint8_t n = 0;   // 0-127
  std::string kind;  // "n" or "cc"
  bool operator==(const PadLight&) const = default;
};

// Everything the link shares between its thread, the commands, the fetch and the shutdown.
struct PadLink {
  explicit PadLink(Clock& c = system_clock(), std::atomic<bool>& up_flag = PAD_LINK_UP) : clock(&c), up(up_flag) {}
  Clock* clock;
  std::atomic<bool>& up;  // PAD_LINK_UP, read by the MIDI source filter
  SetOnce<AppHandle> app;  // PAD_APP_HANDLE
  SetOnce<SendTo> socket;  // PAD_SOCKET, as the way to send through it
  UdpAddr peer;            // the sibling's address, fixed when the loop starts

  std::atomic<uint16_t> http_port{kPadDefaultHttpPort};  // PAD_HTTP_PORT
  std::atomic<uint64_t> pads_version{kNoPadsVersion};  // PAD_PADS_VERSION
  std::atomic<uint64_t> presses{0};                      // PAD_PRESS_COUNT

  std::mutex info_mu;  // PAD_LINK_INFO
  PadLinkInfo info;
  std::mutex hash_mu;  // PAD_HASH_CACHE
  std::unordered_map<std::string, uint64_t> hash_cache;
  std::mutex lights_mu;  // PAD_LIGHTS_ON
  std::vector<PadLight> lights;

  // The layout fetch (pad_fetch.h).
  std::atomic<bool> fetch_running{false};  // PAD_FETCH_RUNNING
  // A "pads" announcement heard while a fetch ran, which may have read the layout before it changed: that
  // fetch runs again once it ends instead of the announcement being dropped.
  std::atomic<bool> fetch_again{false};
  std::mutex failed_mu;                    // PAD_FETCH_FAILED_AT
  std::optional<MonoTime> fetch_failed_at;
  std::mutex doc_mu;  // PAD_DOCUMENT
  std::optional<Json> document;
  // How a fetch is started; the process-wide link starts the real one, tests count.
  std::function<void()> start_fetch;
};

// The process-wide link (fetches through start_pad_fetch).
PadLink& pad_link();

// 127.0.0.1 and KSRN_LANTERNIX_PORT (decimal, optional "+", 1-65535); port 47406 otherwise.
UdpAddr pad_peer_addr();

std::string pad_hello_message(bool rec, bool running);
// "cc" gives the control form (v 127 or 0); any other kind the note forms.
std::string pad_feedback_message(std::string_view kind, uint8_t ch, uint8_t n, bool on);

// The three MIDI bytes of a "press": "k" "on", "off", "cc" or "pb", "ch" 1-16 (required), "n" 0-127 and
// "v" (default 0) within the kind's range; nullopt for anything else.
std::optional<std::array<uint8_t, 3>> pad_press_bytes(const Json& press);

// One parsed datagram from the sibling; `last_heard` is the loop's instant of the last "welcome".
void handle_pad_datagram(PadLink& link, const Json& value, std::optional<MonoTime>& last_heard);

// The loop's check after each receive: brings PAD_LINK_UP in line with `last_heard` (3 s window) and,
// when the link goes down, forgets the pads version, the lit pads and the description hashes.
void update_pad_link_state(PadLink& link, const std::optional<MonoTime>& last_heard);

// `pad_link_light`, `pad_link_dark`: feedback lights on behalf of the front end.
void pad_link_light(PadLink& link, const std::string& key, bool on);
void pad_link_dark(PadLink& link);
// Darkens every lit pad (whether or not the link is up).
void flush_pad_feedback(PadLink& link);
// The shutdown's step: darkens what is lit, then {"t":"bye"}. Nothing without a socket.
void pad_link_send_bye(PadLink& link = pad_link());

void clear_pad_hash_cache(PadLink& link);

// {"connected","app","ver","layout","controller","pads","presses"}
Json pad_link_status(PadLink& link);
void emit_pad_link(PadLink& link);

// Body of the thread "pad-link": never returns.
void pad_link_udp_loop(PadLink& link = pad_link());

}  // namespace ksrn
