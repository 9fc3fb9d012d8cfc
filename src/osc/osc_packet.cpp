/*
 * Decodes datagrams into messages and nested bundles, and encodes single outgoing messages. decode
 * looks at the first bytes: a bundle head makes it walk the elements and call itself for each,
 * anything else goes to liblo through decode_message. One malformed element that gets decoded
 * rejects the whole datagram, so callers never see a partial packet.
 */
#include "osc/osc_packet.h"

#include <lo/lo.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace ksrn {
namespace {

constexpr uint8_t kBundleHead[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0};

uint32_t read_be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint64_t read_be64(const uint8_t* p) { return (uint64_t(read_be32(p)) << 32) | read_be32(p + 4); }

// Lets decode_message release the liblo message on every way out, including an exception while the
// arguments are copied.
struct LoMessageFree {
  void operator()(lo_message m) const { lo_message_free(m); }
};
using LoMessagePtr = std::unique_ptr<std::remove_pointer_t<lo_message>, LoMessageFree>;

// liblo's lo_arg pointers may be misaligned for 64-bit reads; copy the bytes out instead.
template <class T>
T read_arg(const lo_arg* a) {
  T v;
  std::memcpy(&v, a, sizeof v);
  return v;
}

std::optional<OscMessage> decode_message(const uint8_t* data, size_t size) {
  // liblo reads the buffer in place; a private copy keeps its reads aligned and inside our bounds.
  std::vector<uint8_t> copy(data, data + size);
  int result = 0;
  LoMessagePtr m(lo_message_deserialise(copy.data(), copy.size(), &result));
  if (!m) return std::nullopt;
  OscMessage msg;
  // strnlen keeps the scan for the terminating NUL within the datagram's own bytes.
  msg.address.assign(reinterpret_cast<const char*>(copy.data()), strnlen(reinterpret_cast<const char*>(copy.data()), size));
  const char* types = lo_message_get_types(m.get());
  lo_arg** argv = lo_message_get_argv(m.get());
  const int argc = lo_message_get_argc(m.get());
  for (int k = 0; k < argc; ++k) {
    OscValue v;
    v.tag = types[k];
    const lo_arg* a = argv[k];
    switch (v.tag) {
      case LO_INT32: v.i = read_arg<int32_t>(a); break;
      case LO_FLOAT: v.f = read_arg<float>(a); break;
      case LO_INT64: v.i = read_arg<int64_t>(a); break;
      case LO_DOUBLE: v.f = read_arg<double>(a); break;
      case LO_TIMETAG: {
        const lo_timetag t = read_arg<lo_timetag>(a);
        // Seconds fill the upper 32 bits and the fraction the lower ones, so 1 second and no
        // fraction gives 4294967296.
        v.i = static_cast<int64_t>((uint64_t(t.sec) << 32) | t.frac);
        break;
      }
      // Going through unsigned char keeps bytes from 0x80 up positive, in the range 0 to 255.
      case LO_CHAR: v.i = static_cast<unsigned char>(read_arg<char>(a)); break;
      case LO_MIDI:
      case 'r': v.i = read_arg<uint32_t>(a); break;
      case LO_STRING:
      // Strings and blobs are copied into the value because the argv pointers are valid only while
      // m lives.
      case LO_SYMBOL: v.s = reinterpret_cast<const char*>(a); break;
      case LO_BLOB: {
        const auto* p = static_cast<const uint8_t*>(lo_blob_dataptr(const_cast<lo_arg*>(a)));
        v.blob.assign(p, p + lo_blob_datasize(const_cast<lo_arg*>(a)));
        break;
      }
      default: break;  // T, F, N, I, [ and ] carry no data
    }
    msg.args.push_back(std::move(v));
  }
  return msg;
}

std::optional<OscPacket> decode(const uint8_t* data, size_t size, int depth) {
  if (size < 8 || std::memcmp(data, kBundleHead, 8) != 0) {
    auto msg = decode_message(data, size);
    if (!msg) return std::nullopt;
    return OscPacket(std::move(*msg));
  }
  // Head and time tag take 16 bytes; a bundle of exactly that size is valid and has no elements.
  if (size < 16) return std::nullopt;
  OscBundle bundle;
  bundle.time_tag = read_be64(data + 8);
  size_t pos = 16;
  while (pos < size) {
    if (size - pos < 4) return std::nullopt;
    const uint32_t len = read_be32(data + pos);
    pos += 4;
    // Comparing with the bytes left, not adding len to pos, rules out overflow. In a 40-byte
    // bundle the first element starts at 20, so a length of 20 fits exactly and 24 is refused.
    if (len == 0 || len % 4 != 0 || len > size - pos) return std::nullopt;
    // The outermost packet has depth 0, so a bundle at depth 15 drops its elements, messages
    // included. Their sizes are still checked, but their contents are not, so bad bytes inside
    // them do not reject the datagram.
    if (depth + 1 < kOscDecodeDepth) {
      auto element = decode(data + pos, len, depth + 1);
      if (!element) return std::nullopt;
      bundle.elements.push_back(std::move(*element));
    }
    pos += len;
  }
  return OscPacket(std::move(bundle));
}

}  // namespace

std::optional<double> OscValue::number() const {
  switch (tag) {
    case 'i':
    // An int64 beyond 2^53 may lose its lowest bits as a double.
    case 'h': return static_cast<double>(i);
    case 'f':
    case 'd': return f;
    default: return std::nullopt;
  }
}

std::optional<OscPacket> decode_osc_packet(const uint8_t* data, size_t size) {
  // Every OSC part is padded to 4 bytes, so other sizes cannot be a packet; decode applies the
  // same rule to each element.
  if (size == 0 || size % 4 != 0) return std::nullopt;
  return decode(data, size, 0);
}

std::vector<uint8_t> encode_osc_message(const std::string& address, const std::vector<OscArg>& args) {
  lo_message m = lo_message_new();
  for (const OscArg& a : args) {
    switch (a.type()) {
      case OscArg::Type::Int: lo_message_add_int32(m, std::get<int32_t>(a.value)); break;
      case OscArg::Type::Float: {
        const float f = std::get<float>(a.value);
        lo_message_add_float(m, std::isfinite(f) ? f : 0.0f);
        break;
      }
      // Passed as a C string, the text ends at its first NUL byte; the address below follows the
      // same rule.
      case OscArg::Type::Str: lo_message_add_string(m, std::get<std::string>(a.value).c_str()); break;
      case OscArg::Type::Bool:
        if (std::get<bool>(a.value))
          lo_message_add_true(m);
        else
          lo_message_add_false(m);
        break;
    }
  }
  size_t size = 0;
  // Given no buffer, liblo allocates one with malloc, hence the copy followed by free. Address
  // "/a" with Int(1) takes 4 bytes of address, 4 of type tags and 4 of data, 12 in total.
  void* bytes = lo_message_serialise(m, address.c_str(), nullptr, &size);
  std::vector<uint8_t> out(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);
  free(bytes);
  lo_message_free(m);
  return out;
}

}  // namespace ksrn
