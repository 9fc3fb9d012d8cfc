/*
 * Turns host events into calls on the quit handshake, the signal ending, the mini relay and the
 * pending-open slot. The handlers hold no state and work through the app handle passed to them.
 * Opened URLs are decoded first, then stored and announced as paths.
 */
#include "app/window_events.h"

#include "app/mini_relay.h"
#include "app/pending_open_path.h"
#include "app/quit.h"
#include "app/setup.h"
#include "app/signal_end.h"
#include "util/utf8.h"

namespace ksrn {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string path_from_url(std::string_view url) {
  if (url.substr(0, 7) == "file://") url.remove_prefix(7);
  std::string bytes;
  for (size_t i = 0; i < url.size(); ++i) {
    int hi, lo;
    // "%41" becomes "A", while an escape that is cut short or not hexadecimal, such as "%4" or
    // "%zz", is kept as it stands.
    if (url[i] == '%' && i + 2 < url.size() && (hi = hex_value(url[i + 1])) >= 0 && (lo = hex_value(url[i + 2])) >= 0) {
      bytes.push_back(char(hi * 16 + lo));
      i += 2;
    } else {
      bytes.push_back(url[i]);
    }
  }
  // Repaired only once all bytes are collected, because one character may span several escapes, as
  // "%C3%A9" does.
  return utf8_lossy(bytes);
}

void open_project_files(const AppHandle& app, const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    // Stored before the event is sent, so the path is already in the slot when the page hears of
    // it, and still waits there when no main window exists.
    put_pending_open_path(path);
    if (app.shell().window_exists("main")) app.emit("open-project-file", path);
  }
}

HostEvents app_host_events() {
  HostEvents e;
  e.setup = [](const AppHandle& app) { setup_app(app); };
  e.close_requested = [](const AppHandle& app, std::string_view label) {
    // The mini window takes no part in quitting; any other label starts the handshake and answers
    // false.
    if (label == "mini") return true;
    quit_handshake().request_quit(app);
    return false;
  };
  e.window_created = [](const AppHandle& app, std::string_view label) {
    if (label == "mini") emit_mini_window(app, true);
  };
  e.window_destroyed = [](const AppHandle& app, std::string_view label) {
    if (label == "mini") emit_mini_window(app, false);
  };
  e.exit_requested = [](const AppHandle& app) { signal_end().request_end(app); };
  e.open_urls = [](const AppHandle& app, const std::vector<std::string>& urls) {
    std::vector<std::string> paths;
    for (const auto& url : urls) paths.push_back(path_from_url(url));
    open_project_files(app, paths);
  };
  return e;
}

}  // namespace ksrn
