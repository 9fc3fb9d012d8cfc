#pragma once
// The MIDI ports of the machine, behind one small interface: source and destination names, one input
// connection per source, and output of 3-byte messages. The real implementation talks to the ALSA
// sequencer; tests install a fake with a scripted port list.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ksrn {

// An open input: its own client connected to one source. Closing it (destruction) disconnects.
class MidiInConnection {
 public:
  virtual ~MidiInConnection() = default;
};

// An output port of a client, connected to one destination.
class MidiOutPort {
 public:
  virtual ~MidiOutPort() = default;
  // False when the system refused the message.
  virtual bool send(std::span<const uint8_t> message) = 0;
};

// A client made for output: lists destinations and opens ports to them.
class MidiOutClient {
 public:
  virtual ~MidiOutClient() = default;
  // Display names in the system's order; names that cannot be read are left out.
  virtual std::vector<std::string> destinations() = 0;
  enum class OpenError { Gone, PortFailed };
  struct Opened {
    std::unique_ptr<MidiOutPort> port;
    std::optional<OpenError> error;
  };
  // Opens `port_name` to the first destination named exactly `destination`.
  virtual Opened open(std::string_view destination, std::string_view port_name) = 0;
};

class MidiBackend {
 public:
  using OnBytes = std::function<void(std::span<const uint8_t>)>;
  virtual ~MidiBackend() = default;
  // Source names through a temporary client of this name; nullopt when no client can be made.
  virtual std::optional<std::vector<std::string>> list_sources(std::string_view client_name) = 0;
  // Destination names through a temporary client of this name; nullopt when no client can be made.
  virtual std::optional<std::vector<std::string>> list_destinations(std::string_view client_name) = 0;
  // A client `client_name` with an input port `port_name` connected to the first source named exactly
  // `source`; system-exclusive, timing and active-sensing messages are not delivered. nullptr on any failure.
  virtual std::unique_ptr<MidiInConnection> connect_source(std::string_view source, std::string_view client_name,
                                                           std::string_view port_name, OnBytes on_bytes) = 0;
  // A client for output; nullptr when it cannot be made.
  virtual std::unique_ptr<MidiOutClient> out_client(std::string_view client_name) = 0;
};

// The process's backend: the system's unless a test installed another.
MidiBackend& midi_backend();
void set_midi_backend(MidiBackend* backend);

}  // namespace ksrn
