#pragma once
// The web remote's HTTP server: start on a port (with its mDNS announcement), stop, and what is running.
#include <cstdint>
#include <optional>
#include <string>

#include "shell/shell.h"

namespace ksrn {

// "http://<lan address>:<port>" on success; otherwise the error text ("port 0 is not valid",
// "could not start web server on port P: <reason>", "cannot start web server thread: <reason>").
struct WebStartResult {
  std::optional<std::string> address;
  std::string error;
};

// Binds 0.0.0.0:port (10 tries 80 ms apart), replaces a server on another port once the bind succeeded,
// announces "_http._tcp" "Kestrune" with "path=/" (silently skipped when no mDNS daemon answers within
// 3 s). A start for the port already served answers at once and changes nothing. Blocks: run it off the
// main thread.
WebStartResult start_web_remote(AppHandle app, uint16_t port);

// Stops the running server (its thread ends by itself within about 200 ms; the listening socket is closed
// at once) and withdraws the mDNS announcement. Safe from any thread, also when nothing runs; never waits
// for a request in progress.
void web_server_stop();

struct WebServerStatus {
  bool running = false;
  uint16_t port = 0;  // 0 while not running
};
WebServerStatus web_server_status();

}  // namespace ksrn
