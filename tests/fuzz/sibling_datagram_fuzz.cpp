// Hostile datagrams from either sibling, as their link threads hand them on (parsed as JSON first).
#include <cstdint>
#include <string_view>

#include "links/bpm_link.h"
#include "links/pad_link.h"
#include "midi/midi_input.h"

// Parses the input as JSON and hands the same value to both link handlers, then updates the pad
// link's state and, given a string "key", one light. Links, clock and last-heard time are static,
// so state carries over between inputs, while sends and fetches go to empty functions.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ksrn::ManualClock clock;
  static std::atomic<bool> up{false};
  static ksrn::BpmLink bpm{clock};
  static ksrn::PadLink* pad = [] {
    auto* p = new ksrn::PadLink(clock, up);
    p->socket.set([](const ksrn::UdpAddr&, std::string_view) {});
    p->start_fetch = [] {};
    ksrn::MIDI_ENABLED.store(true);
    return p;
  }();
  static std::optional<ksrn::MonoTime> last_heard;
  const auto value = ksrn::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  const ksrn::SendTo drop = [](const ksrn::UdpAddr&, std::string_view) {};
  ksrn::handle_bpm_datagram(bpm, ksrn::AppHandle(), drop, *value, ksrn::UdpAddr{ksrn::kLoopbackIp, 5000});
  ksrn::handle_pad_datagram(*pad, *value, last_heard);
  ksrn::update_pad_link_state(*pad, last_heard);
  if (value->is_object() && value->contains("key") && (*value)["key"].is_string())
    ksrn::pad_link_light(*pad, (*value)["key"].get<std::string>(), value->contains("on"));
  // Input that is not JSON returns earlier, so only parsed values move time on.
  clock.advance(std::chrono::milliseconds(700));
  return 0;
}
