#pragma once
// A scripted MIDI system: source and destination lists, connections that can be fed bytes, outputs that
// record (or refuse) what they are sent, and counters of what the code under test asked for.
#include <map>
#include <memory>
#include <mutex>

#include "platform/midi_backend.h"

namespace ksrn::test {

class FakeMidiBackend : public MidiBackend {
 public:
  std::vector<std::string> sources, destinations;
  bool clients_fail = false;        // no client can be made
  bool ports_fail = false;          // output ports cannot be created
  bool vanish_on_open = false;      // the chosen destination is gone when the port is opened
  int sends_fail = 0;               // the next N sends are refused
  int destination_listings = 0;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> sent;  // destination, message
  std::map<std::string, OnBytes> inputs;                            // connected source -> its handler
  int connects = 0;

  ~FakeMidiBackend() override { set_midi_backend(nullptr); }
  FakeMidiBackend() { set_midi_backend(this); }

  std::optional<std::vector<std::string>> list_sources(std::string_view) override {
    if (clients_fail) return std::nullopt;
    return sources;
  }
  std::optional<std::vector<std::string>> list_destinations(std::string_view) override {
    if (clients_fail) return std::nullopt;
    return destinations;
  }
  std::unique_ptr<MidiInConnection> connect_source(std::string_view source, std::string_view, std::string_view,
                                                   OnBytes on_bytes) override;
  std::unique_ptr<MidiOutClient> out_client(std::string_view) override;
};

namespace fake_detail {

class In : public MidiInConnection {
 public:
  In(FakeMidiBackend& b, std::string name) : b_(b), name_(std::move(name)) {}
  ~In() override { b_.inputs.erase(name_); }

 private:
  FakeMidiBackend& b_;
  std::string name_;
};

class Port : public MidiOutPort {
 public:
  Port(FakeMidiBackend& b, std::string dest) : b_(b), dest_(std::move(dest)) {}
  bool send(std::span<const uint8_t> m) override {
    if (b_.sends_fail > 0) {
      --b_.sends_fail;
      return false;
    }
    b_.sent.emplace_back(dest_, std::vector<uint8_t>(m.begin(), m.end()));
    return true;
  }

 private:
  FakeMidiBackend& b_;
  std::string dest_;
};

class Client : public MidiOutClient {
 public:
  explicit Client(FakeMidiBackend& b) : b_(b) {}
  std::vector<std::string> destinations() override {
    ++b_.destination_listings;
    return b_.destinations;
  }
  Opened open(std::string_view destination, std::string_view) override {
    if (b_.vanish_on_open) return {nullptr, OpenError::Gone};
    if (b_.ports_fail) return {nullptr, OpenError::PortFailed};
    return {std::make_unique<Port>(b_, std::string(destination)), std::nullopt};
  }

 private:
  FakeMidiBackend& b_;
};

}  // namespace fake_detail

inline std::unique_ptr<MidiInConnection> FakeMidiBackend::connect_source(std::string_view source, std::string_view,
                                                                         std::string_view, OnBytes on_bytes) {
  ++connects;
  if (std::find(sources.begin(), sources.end(), source) == sources.end()) return nullptr;
  inputs[std::string(source)] = std::move(on_bytes);
  return std::make_unique<fake_detail::In>(*this, std::string(source));
}

inline std::unique_ptr<MidiOutClient> FakeMidiBackend::out_client(std::string_view) {
  if (clients_fail) return nullptr;
  return std::make_unique<fake_detail::Client>(*this);
}

}  // namespace ksrn::test
