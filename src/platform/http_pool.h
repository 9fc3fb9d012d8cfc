#pragma once
// The one set-up every HTTP server of the program shares: named worker threads, a deep listen backlog, an
// exclusive port, Nagle off, a stated number of requests per connection, and the limits that keep a client
// from holding a worker or the program's memory: a deadline for each request's head and body, bounds on the
// head's bytes and lines and on the body's bytes however it is framed (the library bounds only bodies that
// announce their length), and a cap on the connections served for one peer address.
#include <httplib.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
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
  // From a request's first byte to its body's last: a client sending a header line every few seconds
  // would otherwise keep a worker for ever, as the read time-out counts each read alone.
  std::chrono::milliseconds request_deadline{15'000};
  // Connections served at once for one peer address; 0: as many as there are workers. Connections past it
  // are answered 503 and closed.
  size_t connections_per_peer = 0;
};

// The limits of a request head; the body's bound is the server's payload maximum.
inline constexpr size_t kMaxRequestHeadBytes = 64 * 1024;
inline constexpr size_t kMaxRequestHeadLines = 128;

// An httplib server that reads each connection through the limits of its set-up. Routes, handlers and
// options are the library's.
class HttpServer : public httplib::Server {
 public:
  void configure(const HttpServerSetup& setup);

 private:
  bool process_and_close_socket(socket_t sock) override;
  // False when the peer already has its share of connections; else the connection is counted until leave().
  bool enter(const std::string& peer);
  void leave(const std::string& peer);
  size_t body_bound() const;

  std::chrono::milliseconds deadline_{15'000};
  size_t per_peer_ = 0;
  std::mutex peers_mu_;
  std::map<std::string, size_t> peers_;
};

void set_up_http_server(HttpServer& server, HttpServerSetup setup);

// Binds host:port (port 0: any free port) and widens the listen backlog. Returns the port bound, or -1 with
// errno telling why. The port is exclusive: the library's default adds SO_REUSEPORT, which lets a second
// program bind the same port silently. The library listens with a backlog of 5: a burst of clients connecting
// together (phones opening the remote, a page loading its files, all reconnecting after a network change)
// overflows it, and every dropped handshake waits a second to retry.
int bind_http_server(httplib::Server& server, const std::string& host, int port);

}  // namespace ksrn
