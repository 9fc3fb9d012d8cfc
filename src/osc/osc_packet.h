#pragma once
// OSC 1.0 packets as the listeners see them, and the encoder of outgoing messages.
//
// A packet is a message (address, type tags, arguments; every part padded to 4 bytes) or a bundle:
// "#bundle\0", an 8-byte time tag, then elements, each a big-endian int32 size followed by exactly that
// many bytes holding a message or another bundle. Messages are encoded and decoded by liblo; the bundle
// framing is walked here, because liblo has no bundle decoder and its depth must stay bounded.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "osc/osc_arg.h"

namespace ksrn {

// One decoded argument, by its OSC type tag.
struct OscValue {
  char tag = 'N';
  int64_t i = 0;     // 'i', 'h', 'c', 'r', 'm' (packed big-endian bytes), 't' (time tag bits)
  double f = 0;      // 'f', 'd'
  std::string s;     // 's', 'S'
  std::vector<uint8_t> blob;  // 'b'

  // int32, float32, int64 or float64 as a double; nothing for any other type.
  std::optional<double> number() const;
  bool is_bool() const { return tag == 'T' || tag == 'F'; }
};

struct OscMessage {
  std::string address;
  std::vector<OscValue> args;
};

struct OscBundle;
using OscPacket = std::variant<OscMessage, OscBundle>;

struct OscBundle {
  uint64_t time_tag = 1;
  std::vector<OscPacket> elements;
};

// Bundles nested deeper than this are kept as empty bundles: no consumer looks past 8 levels, and a
// hostile datagram must not drive the decoder's recursion.
inline constexpr int kOscDecodeDepth = 16;

// Decodes one datagram; nothing when any part of it is malformed (bad padding, unknown type tag, element
// size beyond the datagram, trailing bytes, ...).
std::optional<OscPacket> decode_osc_packet(const uint8_t* data, size_t size);

// Encodes one message (address, then the arguments as osc_arg.h describes). Cannot fail.
std::vector<uint8_t> encode_osc_message(const std::string& address, const std::vector<OscArg>& args);

}  // namespace ksrn
