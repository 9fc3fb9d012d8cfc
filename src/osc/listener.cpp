/*
 * Receives OSC over UDP. An OscListenerSlot binds a port and starts a detached thread that runs
 * listener_loop until its stop flag is set. A received datagram is noted in the source list, then
 * hand_on decodes it once and passes it to the feedback tracker, link probes, recorder and
 * forwarder, as LISTENER_FLAGS asks. The slot keeps just the stop flag and port; the thread owns
 * the socket and closes it.
 */
#include "osc/listener.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "osc/link_probe.h"
#include "osc/listener_flags.h"
#include "osc/listener_slot.h"
#include "osc/resolume_feedback.h"
#include "osc/socket_text.h"
#include "util/os_error.h"
#include "util/thread_name.h"

namespace ksrn {
namespace {

// A UDP datagram is at most 65535 bytes with its headers, so none is cut short.
constexpr size_t kReceiveBuffer = 65536;
// Bounds how long a stop or port change takes: the loop re-checks its stop flag this often when silent.
constexpr timeval kReadTimeout{0, 250000};
constexpr auto kBindRetryPause = milliseconds(60);
constexpr auto kErrorPause = milliseconds(100);

struct RecordHook {
  std::mutex mu;
  OscRecordConsumer consumer;
};

// Left allocated so that detached listener threads can still reach it during program exit.
RecordHook& record_hook() {
  static RecordHook* hook = new RecordHook;
  return *hook;
}

// Hands out a copy, so the consumer runs outside the lock and may itself call
// set_osc_record_consumer without a deadlock.
OscRecordConsumer record_consumer() {
  std::lock_guard lock(record_hook().mu);
  return record_hook().consumer;
}

// Errors that only mean "nothing arrived" (or an ICMP echo of an earlier send of ours).
bool quiet_receive_error(int err) {
  return err == ECONNREFUSED || err == ECONNRESET || err == EAGAIN || err == EWOULDBLOCK || err == ETIMEDOUT ||
         err == EINTR;
}

void hand_on(const uint8_t* data, size_t size, const sockaddr_in& sender, const ListenerCallbacks& callbacks) {
  const bool feedback = LISTENER_FLAGS.resolume_feedback.load(std::memory_order_relaxed);
  const bool link_test = LISTENER_FLAGS.link_test.load(std::memory_order_relaxed);
  const bool record = LISTENER_FLAGS.record.load(std::memory_order_relaxed);
  const bool forward = LISTENER_FLAGS.forward.load(std::memory_order_relaxed);
  // With no taker the packet is not even decoded, which keeps idle traffic cheap.
  if (!feedback && !link_test && !record && !forward) return;
  const auto packet = decode_osc_packet(data, size);
  if (!packet) return;
  const std::string from = socket_address_text(sender);
  if (feedback) track_resolume_feedback(*packet);
  if (link_test) match_link_probe(*packet, sender);
  if (record && rec_osc_emitter().get()) {
    if (auto consumer = record_consumer()) consumer(*packet, from);
  }
  if (forward) forward_osc_input(*packet, from, callbacks.forward);
}

// Works on its own copies of the callbacks and environment, so it can run on after the slot has
// forgotten it. The clock and source list behind the environment's pointers must outlive the
// thread.
void listener_loop(int fd, std::shared_ptr<std::atomic<bool>> stop, uint16_t port, ListenerCallbacks callbacks,
                   ListenerEnv env) {
  std::vector<uint8_t> buffer(kReceiveBuffer);
  bool errored = false;
  while (!stop->load(std::memory_order_acquire)) {
    sockaddr_in sender{};
    socklen_t len = sizeof sender;
    const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&sender), &len);
    if (n < 0) {
      const int err = errno;
      // A silent port lands here every 250 ms with EAGAIN, and going round again is what re-checks
      // the stop flag.
      if (quiet_receive_error(err)) continue;
      // Reported once per run of failures; the next successful receive re-arms it. The pause below
      // keeps a lasting error from spinning the thread.
      if (!errored && callbacks.error) callbacks.error("OSC listener " + std::to_string(port) + ": " + os_error_text(err));
      errored = true;
      env.clock->sleep_for(kErrorPause);
      continue;
    }
    errored = false;
    const auto size = static_cast<size_t>(n);
    env.sources->note(ipv4_text(sender), ntohs(sender.sin_port), looks_like_resolume(buffer.data(), size),
                      env.clock->now());
    hand_on(buffer.data(), size, sender, callbacks);
  }
  ::close(fd);
}

}  // namespace

// Building the callbacks also sets the recorder's emitter, which hand_on requires before it passes
// packets to the consumer.
ListenerCallbacks listener_callbacks(const AppHandle& app) {
  rec_osc_emitter().set(app);
  ListenerCallbacks cb;
  cb.forward = [app](const std::string& address, const std::vector<std::string>& args, const std::string& from) {
    Json payload = Json::object();
    payload["address"] = address;
    payload["args"] = args;
    payload["from"] = from;
    app.emit("osc-in", payload);
  };
  cb.error = [app](const std::string& text) { app.emit("osc-error", Json(text)); };
  return cb;
}

ListenerEnv default_listener_env() { return ListenerEnv{&system_clock(), spawn_named, &osc_sources()}; }

// Binds the new port before it touches the running listener: if 7000 is open and 7001 is taken,
// the move fails and 7000 goes on listening. Returns an empty text on success, also when this port
// is already open. The lock is held through the retries, so port() and stop() wait for them.
std::string OscListenerSlot::open(uint16_t port, ListenerCallbacks callbacks, int attempts, const ListenerEnv& env) {
  std::lock_guard lock(mu_);
  if (running_ && running_->port == port && !running_->stop->load(std::memory_order_acquire)) return {};
  int fd = -1;
  int last_error = 0;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The address left at zero is INADDR_ANY: the socket hears all IPv4 interfaces.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
    // Saved before close, which may overwrite errno.
    last_error = errno;
    if (fd >= 0) ::close(fd);
    fd = -1;
    // Gives a listener that was just told to stop time to let go of the port.
    env.clock->sleep_for(kBindRetryPause);
  }
  if (fd < 0) return "cannot listen on UDP port " + std::to_string(port) + ": " + os_error_text(last_error);
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kReadTimeout, sizeof kReadTimeout);
  // The old thread keeps its own reference to the flag, so the slot can drop its record at once.
  if (running_) running_->stop->store(true, std::memory_order_release);
  running_.reset();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  try {
    env.spawn("osc-listen-" + std::to_string(port),
              [fd, stop, port, callbacks = std::move(callbacks), env] { listener_loop(fd, stop, port, callbacks, env); })
        .detach();
  } catch (const std::system_error& e) {
    ::close(fd);
    // No thread took over the socket, so it had to be closed here; the slot stays empty.
    return "cannot start OSC listener thread: " + os_error_text(e.code().value());
  }
  running_ = Running{stop, port};
  return {};
}

// Raises the flag without waiting for the thread. port() gives 0 at once, but the UDP port itself
// is released only when the loop sees the flag, up to 250 ms later on a silent port.
void OscListenerSlot::stop() {
  std::lock_guard lock(mu_);
  if (running_) running_->stop->store(true, std::memory_order_release);
  running_.reset();
}

uint16_t OscListenerSlot::port() const {
  std::lock_guard lock(mu_);
  return running_ ? running_->port : 0;
}

OscListenerSlot& osc_input_listener() {
  static OscListenerSlot* slot = new OscListenerSlot;
  return *slot;
}

OscListenerSlot& osc_feedback_listener() {
  static OscListenerSlot* slot = new OscListenerSlot;
  return *slot;
}

uint16_t osc_input_port() { return osc_input_listener().port(); }
uint16_t osc_feedback_port() { return osc_feedback_listener().port(); }

// A listener thread that copied the previous consumer just before may still be calling it after
// this returns.
void set_osc_record_consumer(OscRecordConsumer consumer) {
  std::lock_guard lock(record_hook().mu);
  record_hook().consumer = std::move(consumer);
}

SetOnce<AppHandle>& rec_osc_emitter() {
  static SetOnce<AppHandle>* emitter = new SetOnce<AppHandle>;
  return *emitter;
}

}  // namespace ksrn
