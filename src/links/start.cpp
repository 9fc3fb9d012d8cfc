/*
 * Starts the threads of the two sibling links, detached, so nothing joins them.
 */
#include "links/start.h"

#include <atomic>
#include <system_error>

#include "links/bpm_http.h"
#include "links/bpm_link.h"
#include "links/pad_link.h"
#include "util/thread_name.h"

namespace ksrn {

namespace {

// Swallowing the error here lets the remaining threads start when one cannot.
void start_detached(std::string name, std::function<void()> body) {
  try {
    spawn_named(std::move(name), std::move(body)).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace

void start_sibling_links(const AppHandle& app) {
  static std::atomic<bool> bpm_started{false};
  // The exchange lets one caller through even when two arrive together.
  if (!bpm_started.exchange(true)) {
    start_detached("bpm-link-http", [app] { bpm_link_http_server(app); });
    start_detached("bpm-link", [app] { bpm_link_udp_loop(app); });
  }
  static std::atomic<bool> pad_started{false};
  if (!pad_started.exchange(true)) {
    // Set before the thread starts, so its loop can find the handle from the beginning.
    pad_link().app.set(app);
    start_detached("pad-link", [] { pad_link_udp_loop(); });
  }
}

}  // namespace ksrn
