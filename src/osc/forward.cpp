/*
 * Flattens a decoded OSC packet into calls of the forward callback, one per message, with the
 * arguments turned into text. Bundles are walked depth first, which keeps the messages in packet
 * order, and osc_value_text picks the text by the argument's type tag.
 */
#include "osc/forward.h"

#include "osc/number_text.h"

namespace ksrn {
namespace {

std::string hex_bytes(const std::vector<uint8_t>& bytes) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 0xf];
  }
  return out;
}

// Most significant byte first with leading zeros kept: 0x00903C7F gives "00903c7f".
std::string hex32(uint32_t v) {
  std::vector<uint8_t> b{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  return hex_bytes(b);
}

}  // namespace

std::string osc_value_text(const OscValue& v) {
  switch (v.tag) {
    case 'i':
    case 'h': return std::to_string(v.i);
    // Narrowed to float so that the shortest text is that of the 32-bit value: 0.1 stays "0.1"
    // instead of 0.10000000149011612.
    case 'f': return osc_plain_number(static_cast<float>(v.f));
    case 'd': return osc_plain_number(v.f);
    case 's':
    case 'S': return v.s;
    case 'T': return "1";
    case 'F': return "0";
    case 'N': return "Nil";
    case 'I': return "Inf";
    case 'b': return "Blob(" + hex_bytes(v.blob) + ")";
    // The tag sits in a signed field; the cast keeps one with its top bit set from printing as
    // negative.
    case 't': return "TimeTag(" + std::to_string(static_cast<uint64_t>(v.i)) + ")";
    case 'c': return "Char(" + std::to_string(v.i) + ")";
    case 'm': return "Midi(" + hex32(static_cast<uint32_t>(v.i)) + ")";
    case 'r': return "Color(" + hex32(static_cast<uint32_t>(v.i)) + ")";
    case '[': return "ArrayBegin";
    case ']': return "ArrayEnd";
    default: return std::string("Type(") + v.tag + ")";
  }
}

void forward_osc_input(const OscPacket& packet, const std::string& from, const OscForwardCallback& callback, int depth) {
  if (depth > 8) return;
  if (const auto* bundle = std::get_if<OscBundle>(&packet)) {
    for (const auto& element : bundle->elements) forward_osc_input(element, from, callback, depth + 1);
    return;
  }
  const auto& msg = std::get<OscMessage>(packet);
  std::vector<std::string> texts;
  texts.reserve(msg.args.size());
  for (const OscValue& v : msg.args) texts.push_back(osc_value_text(v));
  callback(msg.address, texts, from);
}

}  // namespace ksrn
