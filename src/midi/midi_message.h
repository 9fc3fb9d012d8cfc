#pragma once
// MIDI channel messages as the program understands them, and the port-name rules of the MIDI input.
//
// A channel message is a status byte 0x80-0xEF (high nibble = kind, low nibble = channel 0-15) followed by
// up to two data bytes (0-127). Only five kinds are reported:
//   0x8n note off, 0x9n note on (velocity 0 counts as off), 0xBn control change, 0xCn program change,
//   0xEn pitch bend (14-bit value: data2 * 128 + data1).
// Polyphonic pressure (0xAn), channel pressure (0xDn), system messages (0xF0-0xFF) and stray data bytes are
// dropped. Missing data bytes read as 0 and bytes past the third are ignored, so a short or long message
// never reads past its end.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ksrn {

struct MidiMessage {
  std::string kind;  // "on", "off", "cc", "pc", "pb"
  uint8_t ch = 1;    // 1-16
  uint8_t num = 0;   // 0-127
  uint8_t val = 0;   // 0-127
  std::optional<uint16_t> fine;  // pitch bend only, 0-16383
};

std::optional<MidiMessage> decode_midi_message(std::span<const uint8_t> bytes);

// True for the statuses `midi_inject` hands on: 0x8n, 0x9n, 0xBn, 0xCn, 0xEn.
bool is_injectable_status(uint8_t status);

// Port names: trimmed, ASCII lower-cased, and a leading "<digits> -" (a bus number some drivers prefix)
// removed together with the blanks after it. Spaces inside the name stay.
std::string norm_midi_port_name(std::string_view name);

// The name, lower-cased with every space removed, contains "touchosc".
bool is_touchosc_port(std::string_view name);

// Splits a packet of a MIDI source into messages at status bytes: 0x80-0xBF and 0xE0-0xEF take 3 bytes,
// 0xC0-0xDF 2 (cut short at the end); bytes that start no channel message are skipped.
std::vector<std::vector<uint8_t>> split_midi_packet(std::span<const uint8_t> bytes);

// The UDP test input's split: consecutive messages, 2 bytes when (b & 0xE0) == 0xC0, else 3; the last cut
// short at the end. No byte is skipped.
std::vector<std::vector<uint8_t>> split_midi_test_bytes(std::span<const uint8_t> bytes);

// One datagram of the UDP test input: "@" name NUL bytes, or bare bytes from "UDP Test". nullopt when it
// starts with "@" (and is longer than one byte) but has no NUL.
struct MidiTestDatagram {
  std::string port;
  std::vector<uint8_t> bytes;
};
std::optional<MidiTestDatagram> parse_midi_test_datagram(std::span<const uint8_t> data);

}  // namespace ksrn
