/*
 * Ends the program from a thread of its own: the main page is asked to flush, its answer is polled
 * for, and the shutdown runs whether or not the answer came.
 */
#include "app/signal_end.h"

#include <cstdio>

#include "app/shutdown.h"
#include "util/thread_name.h"

namespace ksrn {

SignalEnd::SignalEnd(Clock& clock, QuitHandshake::Shutdown shutdown, QuitHandshake::ThreadStarter start_thread)
    : clock_(clock), shutdown_(std::move(shutdown)), start_thread_(std::move(start_thread)) {}

void SignalEnd::request_end(const AppHandle& app) {
  if (started_.exchange(true)) return;
  std::fputs("kestrune: ending on the system's request\n", stderr);
  // Without a main window there is no page to ask, so the thread goes straight to the shutdown.
  const bool page = app.shell().window_exists("main");
  if (page) app.emit_to("main", "session-flush-requested", nullptr);
  start_thread_([this, app, page] {
    if (page) {
      // The flag is polled every 10 ms, so a silent page delays the shutdown by about 1.5 s.
      const MonoTime until = clock_.now() + kSessionFlushWait;
      while (!flushed_.load(std::memory_order_acquire) && clock_.now() < until) clock_.sleep_for(milliseconds(10));
    }
    shutdown_(app, kSignalAutosaveWait);
  });
}

void SignalEnd::session_flushed() { flushed_.store(true, std::memory_order_release); }

SignalEnd& signal_end() {
  static SignalEnd end(
      system_clock(), [](const AppHandle& app, std::chrono::seconds wait) { shutdown_sequence(app, wait); },
      [](std::function<void()> body) { spawn_named("signal-end", std::move(body)).detach(); });
  return end;
}

}  // namespace ksrn
