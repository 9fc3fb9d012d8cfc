/*
 * Sends batches of pad-light messages to a MIDI destination picked by a loosely matched name.
 * send_midi_lights checks the whole batch, then either hands it to the UDP test switch or takes a
 * connection from the shared cache, opening one when no cached name fits. The cache lock is held
 * from the lookup to the last send, so batches over MIDI go out one after another and the
 * connection in use cannot be removed meanwhile. A refused message costs the connection its cache
 * entry and starts a second and last attempt.
 */
#include "midi/midi_out.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "midi/midi_message.h"
#include "midi/midi_udp_test.h"
#include "platform/midi_backend.h"
#include "util/os_error.h"

namespace ksrn {

namespace {

constexpr size_t kMaxLightMessages = 1024;

struct MidiOutConnection {
  std::string name;  // the destination's name when the connection was made
  std::unique_ptr<MidiOutPort> port;
};

// mu guards entries and also the ports inside them, since sending happens under the same lock.
struct MidiOutCache {
  std::mutex mu;
  std::vector<MidiOutConnection> entries;
};
MidiOutCache& midi_out_cache() {
  static MidiOutCache value;
  return value;
}

// The size test comes first because the data bytes are indexed afterwards. Program change and
// pitch bend are refused although they are valid channel messages.
bool is_light_message(const std::vector<uint8_t>& m) {
  if (m.size() != 3) return false;
  const uint8_t hi = m[0] >> 4;
  return (hi == 0x8 || hi == 0x9 || hi == 0xB) && m[1] <= 127 && m[2] <= 127;
}

std::string byte_list_text(const std::vector<uint8_t>& m) {
  std::string s = "[";
  for (size_t i = 0; i < m.size(); ++i) s += (i ? ", " : "") + std::to_string(m[i]);
  return s + "]";
}

// The test switch: one datagram to a loopback port instead of a MIDI destination.
LightsResult send_test_datagram(uint16_t port, std::string_view device, const std::vector<std::vector<uint8_t>>& msgs) {
  std::string dg = "@";
  dg += device;
  // The NUL ends the device name; parse_midi_test_datagram looks for it to find where the MIDI
  // bytes begin.
  dg += '\0';
  for (const auto& m : msgs) dg.append(m.begin(), m.end());
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {0, os_error_text(errno)};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  LightsResult result{msgs.size(), std::nullopt};
  // The port is still 0 here, so the system picks a free loopback port to send from. The same
  // address then gets the target port and serves as the destination.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    result = {0, os_error_text(errno)};
  } else {
    addr.sin_port = htons(port);
    if (::sendto(fd, dg.data(), dg.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0)
      result = {0, os_error_text(errno)};
  }
  ::close(fd);
  return result;
}

// Finds or makes the connection for a device; the cache lock is held by the caller.
MidiOutConnection* connection_for(std::vector<MidiOutConnection>& cache, std::string_view device, std::string& error) {
  const std::string r = norm_midi_out_name(device);
  for (auto& c : cache) {
    const std::string n = norm_midi_out_name(c.name);
    if (n == r || n.find(r) != std::string::npos) return &c;
  }
  if (r.empty()) {
    error = "no MIDI port name";
    return nullptr;
  }
  auto client = midi_backend().out_client("Kestrune TouchOSC");
  if (!client) {
    error = "MIDI support could not be initialized";
    return nullptr;
  }
  const auto names = client->destinations();
  const auto chosen = choose_midi_destination(names, device);
  if (!chosen) {
    error = "no MIDI output named " + std::string(device);
    return nullptr;
  }
  auto opened = client->open(names[*chosen], "Kestrune lights");
  if (!opened.port) {
    error = opened.error == MidiOutClient::OpenError::Gone ? "port gone" : "error creating MIDI output port";
    return nullptr;
  }
  // push_back may move the entries, so a pointer returned by this function holds only until the
  // cache changes again.
  cache.push_back({names[*chosen], std::move(opened.port)});
  return &cache.back();
}

}  // namespace

std::string norm_midi_out_name(std::string_view name) {
  // The bus number has to go before the punctuation does: without its dash, "2- Bridge" would
  // become "2bridge" and keep the digit.
  const std::string base = norm_midi_port_name(name);
  std::string out;
  for (char c : base)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += c;
  return out;
}

std::optional<std::string> check_light_messages(const std::vector<std::vector<uint8_t>>& msgs) {
  if (msgs.size() > kMaxLightMessages) return "too many MIDI messages";
  for (const auto& m : msgs)
    if (!is_light_message(m)) return "not a light message: " + byte_list_text(m);
  return std::nullopt;
}

std::optional<size_t> choose_midi_destination(const std::vector<std::string>& destinations, std::string_view device) {
  const std::string r = norm_midi_out_name(device);
  // Exact matches get a pass of their own so that list order cannot hide them: for "touchosc
  // bridge", the list "TouchOSC Bridge 2", "TouchOSC Bridge" gives index 1, not 0. An empty device
  // name would be contained in any destination, which is why connection_for turns it away before
  // calling here.
  for (size_t i = 0; i < destinations.size(); ++i)
    if (norm_midi_out_name(destinations[i]) == r) return i;
  for (size_t i = 0; i < destinations.size(); ++i) {
    const std::string n = norm_midi_out_name(destinations[i]);
    if (n.find(r) != std::string::npos || (!n.empty() && r.find(n) != std::string::npos)) return i;
  }
  return std::nullopt;
}

LightsResult send_midi_lights(std::string_view device, const std::vector<std::vector<uint8_t>>& msgs) {
  // Checking before the first send means one bad message stops the batch with nothing sent.
  if (auto bad = check_light_messages(msgs)) return {0, bad};
  if (msgs.empty()) return {0, std::nullopt};
  if (const char* env = std::getenv("KSRN_TEST_MIDI_OUT_UDP"))
    if (const auto port = parse_test_port(env)) return send_test_datagram(*port, device, msgs);

  auto& cache = midi_out_cache();
  std::unique_lock lock(cache.mu);
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string error;
    MidiOutConnection* conn = connection_for(cache.entries, device, error);
    if (!conn) return {0, error};
    bool ok = true;
    // The first refusal ends the attempt. Messages accepted before it are sent again in the second
    // attempt, and the count returned is either the full batch or 0.
    for (const auto& m : msgs)
      if (!(ok = conn->port->send(m))) break;
    if (ok) return {msgs.size(), std::nullopt};
    // A destination that refused a message is dropped; the whole batch goes again once over a fresh one.
    std::erase_if(cache.entries, [conn](const MidiOutConnection& c) { return &c == conn; });
  }
  return {0, "MIDI output " + std::string(device) + " not reachable"};
}

void clear_midi_out_cache() {
  // Waits for a batch in progress, because send_midi_lights keeps this lock while it uses a port.
  std::lock_guard lock(midi_out_cache().mu);
  midi_out_cache().entries.clear();
}

}  // namespace ksrn
