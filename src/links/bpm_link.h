#pragma once
// The tempo sibling's UDP link. The sibling runs on the same machine and talks JSON datagrams to
// 127.0.0.1:47404 (KSRN_BPM_PORT):
//   in:  {"t":"hello","app":..,"ver":..}  announce / stay linked (at least every 2.5 s)
//        {"t":"bye"}                        leave
//        {"t":"press","k":"on"|"off"|"cc","ch":..,"n":..,"v":..,"pos":..,"frame":..}  one pad press
//   out: {"app":"Kestrune","http":<HTTP port>,"sv":<state version>,"t":"welcome","ver":"3.1.1"}
//        {"age":..,"folder":..,"fps":..,"frame":..,"ms":..,"pos":..,"running":..,"seq":..,"src":..,"sv":..,"t":"clk"}
//        every 10 ms while the timecode runs, every 100 ms while it stands.
// Members we write are in ascending key order. Only one sibling is linked at a time; presses become MIDI
// messages from the port "Pulsdrift".
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "links/udp.h"
#include "shell/shell.h"
#include "util/clock.h"
#include "util/json.h"

namespace ksrn {

inline constexpr std::string_view kProgramVersion = "3.1.1";
inline constexpr uint16_t kBpmDefaultPort = 47404;

struct BpmPeer {
  UdpAddr addr;
  std::string app;  // at most 40 characters
  std::string ver;  // at most 20 characters
  MonoTime last;    // last accepted hello; presses do not refresh it
};

// Everything the link shares between its thread, the commands and the HTTP service.
struct BpmLink {
  explicit BpmLink(Clock& c = system_clock()) : clock(&c) {}
  Clock* clock;

  std::mutex peer_mu;  // BPM_PEER
  std::optional<BpmPeer> peer;
  std::atomic<uint64_t> presses{0};  // BPM_PRESS_COUNT

  std::mutex state_mu;  // BPM_STATE_JSON
  std::shared_ptr<const std::string> state_json = std::make_shared<const std::string>("{}");
  std::atomic<uint64_t> state_version{0};  // BPM_STATE_VERSION

  std::mutex folder_mu;  // BPM_PLAYING_FOLDER
  std::optional<std::string> playing_folder;

  std::atomic<uint16_t> http_port{0};  // BPM_HTTP_PORT, set once the HTTP service is bound
};

// The process-wide link.
BpmLink& bpm_link();

// KSRN_BPM_PORT: decimal with an optional "+", at most 65535 (0 lets the system choose); else 47404.
uint16_t bpm_udp_port();

// The three MIDI bytes of a "press", or nullopt for a "k" that is missing or not "on", "off", "cc".
// Missing or odd numbers take their defaults: channel 16, note 36, value 127.
std::optional<std::array<uint8_t, 3>> bpm_press_bytes(const Json& press);

// Handles one parsed datagram from `from`; may answer through `send` and emit "bpm-link".
void handle_bpm_datagram(BpmLink& link, const AppHandle& app, const SendTo& send, const Json& value, const UdpAddr& from);

// Drops a peer not heard for more than 2.5 s (and emits "bpm-link"). True when it dropped one.
bool expire_bpm_peer(BpmLink& link, const AppHandle& app);

std::string bpm_welcome_message(const BpmLink& link);
std::string bpm_clock_message(BpmLink& link, uint64_t seq);

// {"connected","app","ver","presses"}: the payload of "bpm-link" and the answer of `bpm_link_linked`.
Json bpm_link_status(BpmLink& link);
void emit_bpm_link(BpmLink& link, const AppHandle& app);

// `bpm_link_state`: stores the front end's show state text; a changed text raises the version.
void store_bpm_state(BpmLink& link, const std::string& json);
// The stored text and its version, as the HTTP service serves them.
std::shared_ptr<const std::string> bpm_state_text(BpmLink& link);

// Body of the thread "bpm-link": binds the port and runs for the life of the process. A busy port gives
// one line on standard error and the thread ends.
void bpm_link_udp_loop(AppHandle app, BpmLink& link = bpm_link());

}  // namespace ksrn
