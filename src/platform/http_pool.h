#pragma once
// The one set-up every HTTP server of the program shares: named worker threads, a deep listen backlog, an
// exclusive port, Nagle off and a stated number of requests per connection.
#include <httplib.h>

#include <functional>
#include <string>

namespace ksrn {

struct HttpServerSetup {
  std::string thread_name;  // carried by every worker thread
  size_t workers = 1;
  // Requests answered on one connection before the server closes it. Each open connection holds a worker
  // while it waits for its next request.
  size_t keep_alive_max_count = 1;
  // Runs on the listening thread each time its wait for a connection times out (the server's idle
  // interval); a server uses it to notice a stop request made before it started listening.
  std::function<void()> on_idle;
};

void set_up_http_server(httplib::Server& server, HttpServerSetup setup);

// Binds host:port (port 0: any free port) and widens the listen backlog. Returns the port bound, or -1 with
// errno telling why. The port is exclusive: the library's default adds SO_REUSEPORT, which lets a second
// program bind the same port silently. The library listens with a backlog of 5: a burst of clients connecting
// together (phones opening the remote, a page loading its files, all reconnecting after a network change)
// overflows it, and every dropped handshake waits a second to retry.
int bind_http_server(httplib::Server& server, const std::string& host, int port);

}  // namespace ksrn
