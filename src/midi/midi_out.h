#pragma once
// MIDI output for TouchOSC pad lights: a batch of 3-byte note/control messages sent to the destination
// whose name matches what the user typed, through a cached connection per destination.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ksrn {

// Trimmed, ASCII lower-cased, a leading "<digits> -" removed, then only ASCII letters and digits kept:
// "2- TouchOSC-Bridge" and "touchosc bridge" both give "touchoscbridge".
std::string norm_midi_out_name(std::string_view name);

// The first message that is not a light message (3 bytes, status 0x8n/0x9n/0xBn, data 0-127), written as
// "not a light message: [a, b, c]"; nullopt when all are; "too many MIDI messages" above 1024.
std::optional<std::string> check_light_messages(const std::vector<std::vector<uint8_t>>& msgs);

// Index of the destination a device name picks: exact normalised match first, then containment either
// way (a destination whose normalised name is empty is never contained).
std::optional<size_t> choose_midi_destination(const std::vector<std::string>& destinations, std::string_view device);

struct LightsResult {
  uint64_t sent = 0;
  std::optional<std::string> error;
};

// Checks and sends one batch. With KSRN_TEST_MIDI_OUT_UDP set to a port, the batch goes to 127.0.0.1 at
// that port as one datagram "@" device NUL bytes... instead. Blocking; runs on the task pool.
LightsResult send_midi_lights(std::string_view device, const std::vector<std::vector<uint8_t>>& msgs);

// Forgets every cached output connection (tests switch backends).
void clear_midi_out_cache();

}  // namespace ksrn
