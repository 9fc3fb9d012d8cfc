#pragma once
// The quit handshake: the window's close button becomes "quit-requested" to the interface,
// which acknowledges at once (`quit_ack`) and confirms with the user (`confirm_quit`). A watchdog asks the
// user itself when the interface has not acknowledged within 3 s.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "shell/shell.h"
#include "util/clock.h"

namespace ksrn {

inline constexpr std::chrono::seconds kQuitWatchdogDelay{3};

class QuitHandshake {
 public:
  // start_thread runs a body on a new detached thread; shutdown(app, autosave wait) ends the process.
  using ThreadStarter = std::function<void(std::function<void()>)>;
  using Shutdown = std::function<void(const AppHandle&, std::chrono::seconds autosave_wait)>;
  QuitHandshake(Clock& clock, Shutdown shutdown, ThreadStarter start_thread);

  // Main thread: counts the request, emits "quit-requested", starts the watchdog unless one runs.
  void request_quit(const AppHandle& app);
  // Acknowledges every request counted so far.
  void quit_ack();
  // The watchdog's body for request number `generation`.
  void watchdog(const AppHandle& app, uint64_t generation);

 private:
  Clock& clock_;
  Shutdown shutdown_;
  ThreadStarter start_thread_;
  std::atomic<uint64_t> requests_{0};  // QUIT_REQUESTS
  std::atomic<uint64_t> acks_{0};      // QUIT_ACKS
  std::atomic<bool> watchdog_running_{false};
};

// The process's handshake: system clock, the shutdown sequence, detached watchdog threads.
QuitHandshake& quit_handshake();

}  // namespace ksrn
