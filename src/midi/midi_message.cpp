/*
 * Decodes channel messages, cuts byte runs into single messages and brings port names to a
 * comparable form. The functions share no state and work only on their arguments. Both splitters
 * may hand out a last piece that is too short, which decode_midi_message accepts because data_byte
 * reads a missing byte as 0.
 */
#include "midi/midi_message.h"

#include <algorithm>

#include "util/text.h"
#include "util/utf8.h"

namespace ksrn {

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
uint8_t data_byte(std::span<const uint8_t> bytes, size_t i) { return i < bytes.size() ? bytes[i] & 0x7F : 0; }

}  // namespace

std::optional<MidiMessage> decode_midi_message(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  const uint8_t s = bytes[0];
  if (s < 0x80 || s > 0xEF) return std::nullopt;
  const uint8_t d1 = data_byte(bytes, 1), d2 = data_byte(bytes, 2);
  MidiMessage m;
  m.ch = static_cast<uint8_t>((s & 0x0F) + 1);
  switch (s >> 4) {
    case 0x8: m.kind = "off"; m.num = d1; break;
    case 0x9:
      // Many senders release a key with velocity 0, so 90 3C 00 is reported as "off" for note 60,
      // with val 0.
      m.kind = d2 > 0 ? "on" : "off";
      m.num = d1;
      m.val = d2;
      break;
    case 0xB: m.kind = "cc"; m.num = d1; m.val = d2; break;
    case 0xC: m.kind = "pc"; m.num = d1; break;
    case 0xE:
      m.kind = "pb";
      m.val = d2;
      // With data bytes 00 40 this gives 64 * 128 + 0 = 8192, the centre; val alone keeps just the
      // upper seven bits.
      m.fine = static_cast<uint16_t>(d2 * 128 + d1);
      break;
    default: return std::nullopt;  // 0xA polyphonic pressure, 0xD channel pressure
  }
  return m;
}

bool is_injectable_status(uint8_t status) {
  switch (status >> 4) {
    case 0x8: case 0x9: case 0xB: case 0xC: case 0xE: return true;
    default: return false;
  }
}

std::string norm_midi_port_name(std::string_view name) {
  const std::string s = ascii_lower(trim_ascii(name));
  size_t i = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == 0) return s;
  while (i < s.size() && is_ascii_space(s[i])) ++i;
  // Digits count as a bus number only when a dash follows: "2- Bridge" becomes "bridge", while "2
  // Bridge" stays "2 bridge".
  if (i >= s.size() || s[i] != '-') return s;
  ++i;
  while (i < s.size() && is_ascii_space(s[i])) ++i;
  return s.substr(i);
}

bool is_touchosc_port(std::string_view name) {
  std::string s = ascii_lower(name);
  std::erase(s, ' ');
  return s.find("touchosc") != std::string::npos;
}

std::vector<std::vector<uint8_t>> split_midi_packet(std::span<const uint8_t> bytes) {
  std::vector<std::vector<uint8_t>> out;
  for (size_t i = 0; i < bytes.size();) {
    const uint8_t b = bytes[i];
    // Running status is not expanded: in 90 3C 40 3E 40 the last two bytes have no status of their
    // own and are skipped.
    if (b < 0x80 || b > 0xEF) {
      ++i;
      continue;
    }
    const size_t len = (b >= 0xC0 && b <= 0xDF) ? 2 : 3;
    const size_t end = std::min(bytes.size(), i + len);
    out.emplace_back(bytes.begin() + i, bytes.begin() + end);
    i = end;
  }
  return out;
}

std::vector<std::vector<uint8_t>> split_midi_test_bytes(std::span<const uint8_t> bytes) {
  std::vector<std::vector<uint8_t>> out;
  for (size_t i = 0; i < bytes.size();) {
    const size_t len = (bytes[i] & 0xE0) == 0xC0 ? 2 : 3;
    const size_t end = std::min(bytes.size(), i + len);
    out.emplace_back(bytes.begin() + i, bytes.begin() + end);
    i = end;
  }
  return out;
}

std::optional<MidiTestDatagram> parse_midi_test_datagram(std::span<const uint8_t> data) {
  // A lone "@" is too short to carry a name, so it falls through as one bare byte.
  if (data.size() > 1 && data[0] == '@') {
    size_t nul = 1;
    while (nul < data.size() && data[nul] != 0) ++nul;
    if (nul == data.size()) return std::nullopt;
    const std::string_view name(reinterpret_cast<const char*>(data.data()) + 1, nul - 1);
    return MidiTestDatagram{utf8_lossy(name), {data.begin() + nul + 1, data.end()}};
  }
  return MidiTestDatagram{"UDP Test", {data.begin(), data.end()}};
}

}  // namespace ksrn
