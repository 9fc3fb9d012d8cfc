// The MIDI backend over RtMidi with the ALSA sequencer only (its JACK backend crashes without a server).
// A machine without a sequencer makes every client constructor throw: that is an empty port list.
#include <alsa/asoundlib.h>
#include <rtmidi/RtMidi.h>

#include <atomic>
#include <mutex>

#include "platform/midi_backend.h"
#include "util/utf8.h"

namespace ksrn {

namespace {

// ALSA's handler type is variadic, so the signature must match it exactly even though no argument
// is read.
void silent_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// The error handler is global to the process, so it is installed once, whichever thread makes the
// first client.
void quiet_alsa() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(silent_alsa_error); });
}

// RtMidi writes a line to standard error before it throws for a missing sequencer; asking ALSA first keeps
// the rescans of a machine without one quiet.
bool sequencer_present() {
  snd_seq_t* seq = nullptr;
  // Non-blocking mode keeps the probe from waiting on the sequencer. The handle serves only as a
  // test, as RtMidi opens its own.
  if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) return false;
  snd_seq_close(seq);
  return true;
}

template <class Port>
std::unique_ptr<Port> make_client(std::string_view name) {
  quiet_alsa();
  if (!sequencer_present()) return nullptr;
  // The sequencer can vanish between the probe and this constructor, so a throw still has to be
  // caught here.
  try {
    return std::make_unique<Port>(RtMidi::LINUX_ALSA, std::string(name));
  } catch (const RtMidiError&) {
    return nullptr;
  }
}

// A position in the result is not a port number, because empty names are skipped: ports "A", "",
// "B" give "B" position 1, while its port is 2. Opening therefore goes through find_port. If
// RtMidi throws midway, the names read so far are returned.
template <class Port>
std::vector<std::string> port_names(Port& p) {
  std::vector<std::string> names;
  try {
    const unsigned n = p.getPortCount();
    for (unsigned i = 0; i < n; ++i) {
      std::string name = p.getPortName(i);
      if (!name.empty()) names.push_back(utf8_lossy(name));
    }
  } catch (const RtMidiError&) {
  }
  return names;
}

// Compares the same utf8_lossy form that port_names hands out, so a listed name can be found
// again. Among equal names the lowest port number wins.
template <class Port>
std::optional<unsigned> find_port(Port& p, std::string_view name) {
  try {
    const unsigned n = p.getPortCount();
    for (unsigned i = 0; i < n; ++i)
      if (utf8_lossy(p.getPortName(i)) == name) return i;
  } catch (const RtMidiError&) {
  }
  return std::nullopt;
}

class RtInConnection final : public MidiInConnection {
 public:
  RtInConnection(std::unique_ptr<RtMidiIn> in, MidiBackend::OnBytes on_bytes)
      : in_(std::move(in)), on_bytes_(std::move(on_bytes)) {}
  // The port is closed here, in the body, because on_bytes_ is destroyed before in_ and input must
  // have ended by then. Nothing may be thrown out of a destructor.
  ~RtInConnection() override {
    try {
      in_->cancelCallback();
      in_->closePort();
    } catch (const RtMidiError&) {
    }
  }
  bool open(unsigned index, std::string_view port_name) {
    try {
      // Filter and callback are set before the port opens, so that the first message already meets
      // both.
      in_->ignoreTypes(true, true, true);
      in_->setCallback(&RtInConnection::deliver, this);
      in_->openPort(index, std::string(port_name));
      return true;
    } catch (const RtMidiError&) {
      return false;
    }
  }

 private:
  // Runs on RtMidi's input thread. The span handed on views RtMidi's own vector, so a receiver
  // must copy what it keeps beyond the call.
  static void deliver(double, std::vector<unsigned char>* message, void* self) {
    if (message) static_cast<RtInConnection*>(self)->on_bytes_(*message);
  }
  std::unique_ptr<RtMidiIn> in_;
  MidiBackend::OnBytes on_bytes_;
};

class RtOutPort final : public MidiOutPort {
 public:
  explicit RtOutPort(std::unique_ptr<RtMidiOut> out) : out_(std::move(out)) {
    // With a callback set, RtMidi reports errors through it instead of throwing. It is set only
    // after RtOutClient::open has opened the port, since that step relies on the exception.
    out_->setErrorCallback(&RtOutPort::on_error, this);
  }
  bool send(std::span<const uint8_t> message) override {
    // Cleared for each message, so one refused message does not make the next one count as failed.
    failed_ = false;
    try {
      out_->sendMessage(message.data(), message.size());
    } catch (const RtMidiError&) {
      return false;
    }
    return !failed_;
  }

 private:
  static void on_error(RtMidiError::Type type, const std::string&, void* self) {
    if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING) static_cast<RtOutPort*>(self)->failed_ = true;
  }
  std::unique_ptr<RtMidiOut> out_;
  bool failed_ = false;
};

// One sequencer client; opening a port hands the client to that port, as each output has its own client.
class RtOutClient final : public MidiOutClient {
 public:
  explicit RtOutClient(std::unique_ptr<RtMidiOut> out) : out_(std::move(out)) {}
  std::vector<std::string> destinations() override { return out_ ? port_names(*out_) : std::vector<std::string>{}; }
  Opened open(std::string_view destination, std::string_view port_name) override {
    // A successful open moves the client into the port, so a second call ends here; after a failed
    // open the client remains and another try is possible.
    if (!out_) return {nullptr, OpenError::PortFailed};
    const auto index = find_port(*out_, destination);
    if (!index) return {nullptr, OpenError::Gone};
    try {
      out_->openPort(*index, std::string(port_name));
    } catch (const RtMidiError&) {
      return {nullptr, OpenError::PortFailed};
    }
    return {std::make_unique<RtOutPort>(std::move(out_)), std::nullopt};
  }

 private:
  std::unique_ptr<RtMidiOut> out_;
};

class RtMidiBackend final : public MidiBackend {
 public:
  std::optional<std::vector<std::string>> list_sources(std::string_view client_name) override {
    auto in = make_client<RtMidiIn>(client_name);
    if (!in) return std::nullopt;
    return port_names(*in);
  }
  std::optional<std::vector<std::string>> list_destinations(std::string_view client_name) override {
    auto out = make_client<RtMidiOut>(client_name);
    if (!out) return std::nullopt;
    return port_names(*out);
  }
  std::unique_ptr<MidiInConnection> connect_source(std::string_view source, std::string_view client_name,
                                                   std::string_view port_name, OnBytes on_bytes) override {
    auto in = make_client<RtMidiIn>(client_name);
    if (!in) return nullptr;
    const auto index = find_port(*in, source);
    if (!index) return nullptr;
    auto conn = std::make_unique<RtInConnection>(std::move(in), std::move(on_bytes));
    if (!conn->open(*index, port_name)) return nullptr;
    return conn;
  }
  std::unique_ptr<MidiOutClient> out_client(std::string_view client_name) override {
    auto out = make_client<RtMidiOut>(client_name);
    if (!out) return nullptr;
    return std::make_unique<RtOutClient>(std::move(out));
  }
};

std::atomic<MidiBackend*> INSTALLED{nullptr};

}  // namespace

MidiBackend& midi_backend() {
  static RtMidiBackend system;
  // Loaded once, so the null check and the dereference see the same pointer.
  MidiBackend* b = INSTALLED.load();
  return b ? *b : system;
}

// The pointer is not owned: a backend must outlive its installation and each reference obtained
// from midi_backend(). Null brings the system's backend back.
void set_midi_backend(MidiBackend* backend) { INSTALLED.store(backend); }

}  // namespace ksrn
