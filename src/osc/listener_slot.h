#pragma once
// A listener slot (the input listener's or the feedback listener's) and the "osc-listen-<port>" thread it
// runs. Each datagram notes its sender in OSC_SOURCES; when any consumer flag is set it is decoded and
// handed, in this order, to the Resolume feedback tracker, the link-test matcher, the record mode and the
// forwarding to the front end.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "osc/forward.h"
#include "osc/osc_sources.h"
#include "osc/thread_spawner.h"
#include "shell/shell.h"
#include "util/clock.h"

namespace ksrn {

struct ListenerCallbacks {
  OscForwardCallback forward;                         // emits "osc-in"
  std::function<void(const std::string&)> error;      // emits "osc-error"
};

// The callbacks of listeners started by a command running with `app`; the first call also sets the
// "rec-osc" emitter.
ListenerCallbacks listener_callbacks(const AppHandle& app);

struct ListenerEnv {
  Clock* clock;
  ThreadSpawner spawn;
  OscSources* sources;
};
ListenerEnv default_listener_env();

class OscListenerSlot {
 public:
  // Starts (or keeps) this slot's listener on `port`: up to `attempts` binds, 60 ms apart. Empty text on
  // success, else "cannot listen on UDP port <port>: ..." or "cannot start OSC listener thread: ...".
  std::string open(uint16_t port, ListenerCallbacks callbacks, int attempts, const ListenerEnv& env);
  // Tells the running listener to end (within its 250 ms read time-out) and empties the slot.
  void stop();
  uint16_t port() const;  // 0 when empty

 private:
  struct Running {
    std::shared_ptr<std::atomic<bool>> stop;
    uint16_t port;
  };
  mutable std::mutex mu_;  // held through the bind attempts, so two starts on one slot run one after the other
  std::optional<Running> running_;
};

OscListenerSlot& osc_input_listener();
OscListenerSlot& osc_feedback_listener();

}  // namespace ksrn
