/*
 * Runs an httplib server under limits of time, size and connections per peer. The set-up stores
 * the limits and installs the worker pool. A worker that takes a connection counts it under its
 * peer address, then reads each request through a fresh GuardedStream, whose meter and deadline
 * make a read fail once a limit is passed. A refused read ends the connection, and its count is
 * given back before the socket is closed. The set-up must come before serving: until then the
 * connection cap is zero and every peer is turned away.
 */
#include "platform/http_pool.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/request_meter.h"
#include "util/test_limit.h"
#include "util/thread_name.h"

namespace ksrn {

namespace {

// A fixed set of threads that take jobs in the order they were queued. A job runs outside the
// lock, so a long one holds up neither enqueue() nor the other threads.
class NamedHttpPool final : public httplib::TaskQueue {
 public:
  NamedHttpPool(const std::string& name, size_t threads, std::function<void()> on_idle) : on_idle_(std::move(on_idle)) {
    for (size_t i = 0; i < threads; ++i) threads_.push_back(spawn_named(name, [this] { work(); }));
  }

  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      jobs_.push_back(std::move(fn));
    }
    cv_.notify_one();
  }

  void on_idle() override {
    if (on_idle_) on_idle_();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  void work() {
    while (true) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        // An empty queue gets past the wait only when stopping, so jobs queued before shutdown()
        // still run before the threads are joined.
        if (jobs_.empty()) return;
        fn = std::move(jobs_.front());
        jobs_.pop_front();
      }
      fn();
    }
  }

  std::function<void()> on_idle_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

using Steady = std::chrono::steady_clock;

// Never negative, since poll takes a negative time-out as endless; the cap of 2^30 keeps the cast
// to int in range.
int millis_until(Steady::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Steady::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// True as soon as poll reports anything, a hang-up or an error included: the recv or send that
// follows then brings the outcome. False on a time-out or when poll itself fails.
bool wait_for(socket_t sock, short events, int timeout_ms) {
  pollfd p{sock, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

// Asks for numeric forms, so no name lookup can block the worker. On failure the text is empty and
// `port` keeps its value.
std::string address_text(const sockaddr_storage& addr, socklen_t len, int& port) {
  char host[NI_MAXHOST];
  char serv[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "";
  port = std::atoi(serv);
  return host;
}

std::string peer_address(socket_t sock, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "";
  return address_text(addr, len, port);
}

// One request read from a connection: reads buffered, each bounded by the read time-out and by the
// request's deadline, the bytes handed on counted by a RequestMeter. Past a bound or the deadline a read
// fails, and the library ends the connection.
class GuardedStream final : public httplib::Stream {
 public:
  GuardedStream(socket_t sock, RequestMeter meter, std::chrono::milliseconds deadline, int read_timeout_ms,
                int write_timeout_ms)
      : sock_(sock),
        meter_(meter),
        deadline_(Steady::now() + deadline),
        read_timeout_ms_(read_timeout_ms),
        write_timeout_ms_(write_timeout_ms) {}

  // Buffered bytes count as readable without asking the socket: poll knows nothing of what recv
  // has already taken.
  bool is_readable() const override { return pos_ < len_ || readable(); }
  bool is_writable() const override { return wait_for(sock_, POLLOUT, write_timeout_ms_); }

  // Calls recv only once the buffer is used up, so one call may hand on fewer bytes than asked
  // for.
  ssize_t read(char* ptr, size_t size) override {
    if (pos_ == len_) {
      if (!readable()) return refuse();
      ssize_t n;
      do n = ::recv(sock_, buf_, sizeof buf_, 0);
      while (n < 0 && errno == EINTR);
      // The end of the connection (0) or a socket error is passed on as it is and does not count
      // as a refusal.
      if (n <= 0) return n;
      pos_ = 0;
      len_ = static_cast<size_t>(n);
    }
    const size_t n = std::min(size, len_ - pos_);
    if (!meter_.take(std::string_view(buf_ + pos_, n))) return refuse();
    std::memcpy(ptr, buf_ + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  // May send less than `size`; the result tells how much. MSG_NOSIGNAL turns a write to a closed
  // peer into an error instead of a SIGPIPE, which would end the process.
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { ip = peer_address(sock_, port); }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) ip = address_text(addr, len, port);
  }

  socket_t socket() const override { return sock_; }

  // A read failed on a bound, the deadline or the read time-out: the connection is not worth keeping.
  bool refused() const { return refused_; }

 private:
  ssize_t refuse() {
    refused_ = true;
    return -1;
  }

  // Waits for the shorter of the read time-out and the time left to the deadline: with 5000 ms for
  // each read and 1200 ms left, 1200 ms.
  bool readable() const {
    return wait_for(sock_, POLLIN, std::min(read_timeout_ms_, millis_until(deadline_)));
  }

  socket_t sock_;
  RequestMeter meter_;
  Steady::time_point deadline_;
  int read_timeout_ms_;
  int write_timeout_ms_;
  char buf_[4096];
  size_t pos_ = 0, len_ = 0;
  bool refused_ = false;
};

int to_millis(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

void reuse_address_only(socket_t sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace

void HttpServer::configure(const HttpServerSetup& setup) {
  deadline_ = std::chrono::milliseconds(
      lowered_by_test_switch("KSRN_TEST_HTTP_DEADLINE_MS", uint64_t(setup.request_deadline.count())));
  per_peer_ = setup.connections_per_peer ? setup.connections_per_peer : setup.workers;
}

// A new peer starts at 0. With a cap of 2, a third connection at the same time is refused and the
// count stays 2.
bool HttpServer::enter(const std::string& peer) {
  std::lock_guard lock(peers_mu_);
  size_t& n = peers_[peer];
  if (n >= per_peer_) return false;
  ++n;
  return true;
}

// Called once for each enter() that returned true. Erasing at zero keeps the map to peers that
// have connections open.
void HttpServer::leave(const std::string& peer) {
  std::lock_guard lock(peers_mu_);
  if (auto it = peers_.find(peer); it != peers_.end() && --it->second == 0) peers_.erase(it);
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  int port = 0;
  const std::string peer = peer_address(sock, port);
  bool ok = false;
  if (!enter(peer)) {
    static constexpr std::string_view kBusy =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!::send(sock, kBusy.data(), kBusy.size(), MSG_NOSIGNAL);
  } else {
    // The library's own connection loop, each request read through the limits.
    const int keep_alive_ms = static_cast<int>(keep_alive_timeout_sec_ * 1000);
    for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
      // The idle wait between requests happens before the stream is made, so the request's
      // deadline starts when its first bytes are there.
      if (!wait_for(sock, POLLIN, keep_alive_ms)) break;
      GuardedStream strm(sock, RequestMeter(kMaxRequestHeadBytes, kMaxRequestHeadLines, body_bound()), deadline_,
                         to_millis(read_timeout_sec_, read_timeout_usec_),
                         to_millis(write_timeout_sec_, write_timeout_usec_));
      bool closed = false;
      // `left == 1` tells the library that this is the connection's last answer, so it can
      // announce the close to the client.
      ok = process_request(strm, left == 1, closed, nullptr);
      if (!ok || closed || strm.refused()) break;
    }
    leave(peer);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

size_t HttpServer::body_bound() const {
  // Chunk framing on top of the payload maximum, which the library checks against a declared length.
  const size_t max = payload_max_length_;
  // A maximum of 8192 bytes gives 8192 + 1024 + 4096 = 13312. Above half of SIZE_MAX the maximum
  // is kept as it is, so the sum cannot wrap.
  return max > SIZE_MAX / 2 ? max : max + max / 8 + 4096;
}

void set_up_http_server(HttpServer& server, HttpServerSetup setup) {
  server.configure(setup);
  // The library calls this later, when it starts to listen, and deletes the queue itself; hence
  // the copy of the set-up in the capture.
  server.new_task_queue = [setup] { return new NamedHttpPool(setup.thread_name, setup.workers, setup.on_idle); };
  server.set_keep_alive_max_count(setup.keep_alive_max_count);
  // Headers and body leave in separate writes: without this each answer waits for the client's delayed
  // acknowledgement (about 40 ms) before its body is sent.
  server.set_tcp_nodelay(true);
}

int bind_http_server(httplib::Server& server, const std::string& host, int port) {
  // The library hands the new socket to this callback just before binding it: note it to listen again after.
  auto bound_socket = std::make_shared<socket_t>(INVALID_SOCKET);
  server.set_socket_options([bound_socket](socket_t sock) {
    reuse_address_only(sock);
    *bound_socket = sock;
  });
  int bound = port;
  if (port == 0) {
    bound = server.bind_to_any_port(host);
    if (bound <= 0) return -1;
  } else if (!server.bind_to_port(host, port)) {
    return -1;
  }
  // A second listen() on a listening socket only changes its backlog.
  ::listen(*bound_socket, SOMAXCONN);
  return bound;
}

}  // namespace ksrn
