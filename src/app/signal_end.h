#pragma once
// SIGINT and SIGTERM: the system ends the program (a service manager, the end of the session, Ctrl+C), and
// nobody is there to answer a question, so it ends in order without asking. The main window's page first
// hands its newest edits to the autosave ("session-flush-requested", answered by `session_flushed`), so an
// unsaved edit comes back at the next start as after a crash; then the shutdown sequence runs.
#include <atomic>
#include <chrono>
#include <functional>

#include "app/quit.h"
#include "shell/shell.h"
#include "util/clock.h"

namespace ksrn {

// How long the page may take to hand over its edits; the shutdown's own autosave wait follows.
inline constexpr std::chrono::milliseconds kSessionFlushWait{1500};
inline constexpr std::chrono::seconds kSignalAutosaveWait{3};

class SignalEnd {
 public:
  SignalEnd(Clock& clock, QuitHandshake::Shutdown shutdown, QuitHandshake::ThreadStarter start_thread);

  // Main thread. The first signal starts the end on its own thread (the page needs the main loop meanwhile);
  // later ones change nothing.
  void request_end(const AppHandle& app);
  // The page's answer: its edits are with the autosave.
  void session_flushed();

 private:
  Clock& clock_;
  QuitHandshake::Shutdown shutdown_;
  QuitHandshake::ThreadStarter start_thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> flushed_{false};
};

// The process's: system clock, the shutdown sequence, a detached thread.
SignalEnd& signal_end();

}  // namespace ksrn
