#pragma once
// The heartbeat: one UDP datagram holding one compact JSON object, sent about twenty times a second to the
// broadcast addresses and the configured peers. Keys in this order on the wire:
//   "m"   "ksrn", the protocol marker            "f"    frame rate
//   "g"   group                                  "run"  timecode running
//   "id"  machine identity, 16 hex digits        "fo"   playing folder id, or null
//   "n"   display name                           "t"    every schedule target key: [key, local]
//   "r"   role 1..3                              "sh"   show hash, 16 hex digits
//   "ver" "3.1.1"                                "hp"   show service port
//   "h"   live (its source drives its cues)      "bye"  this machine is leaving
//   "s"   source "ltc", "clock" or "off"         "inst" process identity, 16 hex digits
//   "p"   position in frames
//   "lf"  recently sent: [key, frame]
//   "own" keys this machine claims now
// Readers take the keys in any order; a missing key is the empty value of its type.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ksrn {

struct Beat {
  std::string m;
  std::string g;
  std::string id;
  std::string n;
  uint8_t r = 0;
  std::string ver;
  bool h = false;
  std::string s;
  int64_t p = 0;
  std::vector<std::pair<std::string, int64_t>> lf;
  std::vector<std::string> own;
  uint64_t f = 0;
  bool run = false;
  std::optional<std::string> fo;
  std::vector<std::pair<std::string, bool>> t;
  std::string sh;
  uint16_t hp = 0;
  bool bye = false;
  std::string inst;

  bool operator==(const Beat&) const = default;
};

std::string encode_beat(const Beat& beat);

// nullopt for anything but one JSON object with known keys of the right types and ranges, each at most
// once, surrounded by nothing but white space. Unknown keys are skipped.
std::optional<Beat> decode_beat(std::string_view bytes);

// The largest heartbeat that still leaves as one IPv4 datagram.
inline constexpr size_t kMaxBeatBytes = 65507;

// Encodes the beat within `limit` bytes: when it is larger, entries are dropped from the end of the longest
// of "lf", "own" and "t" until it fits. `trimmed` tells whether anything was dropped.
std::string encode_beat_bounded(Beat beat, size_t limit, bool& trimmed);

}  // namespace ksrn
