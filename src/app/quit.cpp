/*
 * Numbers the quit requests and, after a delay on another thread, checks whether the acknowledged
 * number has caught up; if not, a native dialog asks the user. The counters are atomics because
 * the watchdog reads them off the main thread.
 */
#include "app/quit.h"

#include "app/shutdown.h"
#include "app/ui_strings.h"
#include "util/thread_name.h"

namespace ksrn {

QuitHandshake::QuitHandshake(Clock& clock, Shutdown shutdown, ThreadStarter start_thread)
    : clock_(clock), shutdown_(std::move(shutdown)), start_thread_(std::move(start_thread)) {}

void QuitHandshake::request_quit(const AppHandle& app) {
  // Counted before the event goes out, so an acknowledgement that follows at once already includes
  // this request.
  const uint64_t n = ++requests_;
  app.emit("quit-requested", nullptr);
  if (watchdog_running_.exchange(true)) return;  // the running watchdog covers this request too
  start_thread_([this, app, n] { watchdog(app, n); });
}

// Copies the count instead of adding one: after three requests a single acknowledgement stores 3,
// which also satisfies a watchdog waiting for 1.
void QuitHandshake::quit_ack() { acks_.store(requests_.load(std::memory_order_acquire), std::memory_order_release); }

void QuitHandshake::watchdog(const AppHandle& app, uint64_t generation) {
  clock_.sleep_for(kQuitWatchdogDelay);
  if (acks_.load(std::memory_order_acquire) >= generation) {
    watchdog_running_.store(false, std::memory_order_release);
    return;
  }
  MessageDialog dialog;
  dialog.title = ui_string("native.unresponsiveTitle", "Kestrune");
  dialog.message = ui_string("native.unresponsiveMessage",
                             "The interface is not responding.\n\nQuit the application now? (unsaved changes will be lost)");
  dialog.buttons = {ui_string("native.quitNow", "Quit"), ui_string("native.cancel", "Cancel")};
  dialog.warning = true;
  const int answer = app.shell().message_dialog(dialog);
  // Held until the dialog is answered, so further requests meanwhile do not open a second one.
  // After a cancel, the next request can start a new watchdog.
  watchdog_running_.store(false, std::memory_order_release);
  if (answer == 0) shutdown_(app, std::chrono::seconds(3));
}

QuitHandshake& quit_handshake() {
  static QuitHandshake handshake(
      system_clock(), [](const AppHandle& app, std::chrono::seconds wait) { shutdown_sequence(app, wait); },
      [](std::function<void()> body) { spawn_named("quit-watchdog", std::move(body)).detach(); });
  return handshake;
}

}  // namespace ksrn
