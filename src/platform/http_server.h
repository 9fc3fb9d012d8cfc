#pragma once
// The HTTP/1.1 server of the program's four services (browser host, web remote, show service, tempo service).
// It is event-driven: a connection that waits (for its next request, or sends its head or body slowly) costs
// a socket and a bounded buffer, never a thread, so no number of slow clients keeps the others from being
// answered. Handlers run on a few named worker threads once a request is whole; an answer's body goes out
// without a thread. Each request's head and body have deadlines of their own, and connections are capped per
// peer address (per /64 for IPv6).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace ksrn {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: the path and the query
  std::string peer_ip;
  HttpHeaders headers;  // in the order sent
  std::string body;
  // The body passed the server's bound: `body` holds its first bytes only.
  bool body_cut = false;
  // Whatever the head's check keeps for the request; released once its answer has been sent.
  std::shared_ptr<void> held;

  // The target's path, percent-decoded.
  std::string path() const;
  // A query parameter, decoded ('+' is a blank); nullopt when absent.
  std::optional<std::string> query(std::string_view name) const;
  // Header names are matched without case; "" when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  std::vector<std::string> header_values(std::string_view name) const;
};

struct HttpStreamLink;

// The body of an answer that does not end by itself (an event stream). Its owner calls wake() from any
// thread when take() has something; while nothing comes, `idle_bytes` go out every `idle_interval` so a
// closed page is noticed.
class HttpStream {
 public:
  HttpStream(std::string idle_bytes, std::chrono::milliseconds idle_interval);
  virtual ~HttpStream();
  HttpStream(const HttpStream&) = delete;
  HttpStream& operator=(const HttpStream&) = delete;

  void wake();

  const std::string idle_bytes;
  const std::chrono::milliseconds idle_interval;

 protected:
  friend struct HttpStreamLink;
  // The bytes to send now, "" when none wait, nullopt to end the stream. Runs on the server's thread: it
  // must not block.
  virtual std::optional<std::string> take() = 0;
  // The connection has ended (the page went, or the server stopped).
  virtual void closed() {}

 private:
  friend class HttpServer;
  std::shared_ptr<HttpStreamLink> link_;
};

struct HttpResponse {
  int status = 200;
  HttpHeaders headers;
  std::string body;
  // A body kept elsewhere (a song, a page file), sent without a copy while `owner` keeps it alive.
  std::shared_ptr<const void> owner;
  std::string_view shared_body;
  // A body without end; the other bodies are ignored.
  std::shared_ptr<HttpStream> stream;

  static HttpResponse text(int status, std::string body, std::string content_type);
  void set_header(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
};

// Requests whose target is longer than this are answered 414.
inline constexpr size_t kMaxRequestTarget = 8192;

struct HttpServerSetup {
  std::string thread_name;  // carried by every worker thread
  size_t workers = 2;
  // Open connections for one peer address (one /64 for IPv6); more are closed at once.
  size_t connections_per_peer = 16;
  // From the moment a connection waits for a request (opened, or its last answer sent) until the request's
  // head is in; a client dripping its head, or idle that long, is cut.
  std::chrono::milliseconds head_deadline{10'000};
  // From the head's end until the body's last byte.
  std::chrono::milliseconds body_deadline{30'000};
  // A connection whose answer does not move for this long is closed (a client that stops reading).
  std::chrono::seconds idle_timeout{30};
  // Bodies are kept up to `max_body` bytes. Beyond it the rest is read and dropped (the request is marked
  // cut) until `drain_body` bytes, past which, or when a longer body is announced, the answer is 413.
  size_t max_body = 64 * 1024;
  size_t drain_body = 0;  // 0: max_body
  // Text answers (pages, JSON) of some size go out gzip-compressed to a client that takes gzip: phones on a
  // show's Wi-Fi fetch the remote's pages and state.
  bool compress = false;
  // Runs on the server's thread once the head is in, before any body byte is read; an answer ends the
  // request there. It must not block.
  std::function<std::optional<HttpResponse>(HttpRequest&)> on_head;
  // Runs on a worker thread with the whole request.
  std::function<HttpResponse(HttpRequest&)> handler;
};

class HttpServer {
 public:
  explicit HttpServer(HttpServerSetup setup);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds host:port (port 0: any free port) for this server alone; the port bound, or -1 with errno telling
  // why. A busy port is reported, never shared.
  int bind(const std::string& host, uint16_t port);
  // Serves the bound port from now on; false when the server cannot start.
  bool start();
  // Closes the port and every connection, ending open streams; returns once the handlers still running have
  // returned, so that what they use may go right after (a handler must not wait on what comes after stop()).
  void stop();

  struct Core;

 private:
  std::shared_ptr<Core> core_;
  std::vector<std::thread> threads_;
};

}  // namespace ksrn
