// The set-up every HTTP server of the program shares: a burst of clients before the first accept, worker names.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_pool.h"
#include "platform/request_meter.h"

namespace ksrn {
namespace {

int connect_nonblocking(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

// Waits until the handshake of every socket has completed (writable without a pending error).
size_t connected_within(std::vector<int>& fds, int timeout_ms) {
  std::vector<pollfd> p;
  for (int fd : fds) p.push_back({fd, POLLOUT, 0});
  size_t done = 0;
  for (int waited = 0; waited < timeout_ms && done < fds.size(); waited += 50) {
    done = 0;
    ::poll(p.data(), p.size(), 50);
    for (auto& e : p) done += (e.revents & POLLOUT) && !(e.revents & POLLERR) ? 1 : 0;
  }
  return done;
}

std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  DIR* d = ::opendir("/proc/self/task");
  while (dirent* e = ::readdir(d)) {
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name)) names.push_back(name);
  }
  ::closedir(d);
  return names;
}

TEST(HttpServerSetUp, BurstBeforeTheFirstAcceptCompletesAndWorkersCarryTheName) {
  HttpServer server;
  set_up_http_server(server, {.thread_name = "burst-test", .workers = 2, .keep_alive_max_count = 1});
  server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  const int port = bind_http_server(server, "127.0.0.1", 0);
  ASSERT_GT(port, 0);

  // Nothing accepts yet: every handshake beyond the listen backlog would be dropped and retried a second later.
  std::vector<int> burst;
  for (int i = 0; i < 64; ++i) burst.push_back(connect_nonblocking(uint16_t(port)));
  EXPECT_EQ(connected_within(burst, 3000), burst.size());
  for (int fd : burst) ::close(fd);

  std::thread listening([&] { server.listen_after_bind(); });
  httplib::Client client("127.0.0.1", port);
  const auto res = client.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "ok");
  const auto names = thread_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "burst-test"), names.end());
  server.stop();
  listening.join();
}

TEST(HttpServerSetUp, BusyPortIsRefusedInsteadOfShared) {
  HttpServer first;
  set_up_http_server(first, {.thread_name = "first"});
  const int port = bind_http_server(first, "127.0.0.1", 0);
  ASSERT_GT(port, 0);
  HttpServer second;
  set_up_http_server(second, {.thread_name = "second"});
  EXPECT_EQ(bind_http_server(second, "127.0.0.1", port), -1);
}

TEST(RequestMeter, HeadAndBodyBounds) {
  const struct {
    const char* what;
    std::vector<std::string> reads;
    bool within;
  } cases[] = {
      {"small request", {"GET / HTTP/1.1\r\nHost: x\r\n\r\n"}, true},
      {"bare line feeds", {"GET / HTTP/1.1\nHost: x\n\nbody"}, true},
      {"head cut across reads", {"GET / HTTP/1.1\r", "\nHost: x\r\n\r", "\n0123456789"}, true},
      {"body at its bound", {"POST / HTTP/1.1\r\n\r\n", std::string(100, 'b')}, true},
      {"body past its bound", {"POST / HTTP/1.1\r\n\r\n", std::string(100, 'b'), "c"}, false},
      {"head past its bytes", {"GET / HTTP/1.1\r\nX: " + std::string(300, 'a')}, false},
      {"head past its lines", {"GET / HTTP/1.1\r\n", "a:1\r\nb:2\r\nc:3\r\nd:4\r\n"}, false},
      {"head at its lines", {"GET / HTTP/1.1\r\n", "a:1\r\nb:2\r\nc:3\r\n\r\n"}, true},
      {"a blank-looking header line is no end", {"GET / HTTP/1.1\r\n \r\n", std::string(300, 'h')}, false},
  };
  for (const auto& c : cases) {
    RequestMeter meter(256, 4, 100);
    bool within = true;
    for (const auto& r : c.reads) within = meter.take(r);
    EXPECT_EQ(within, c.within) << c.what;
  }
}

// A server under lowered limits, answering "ok" to GET / and the body's length to POST /.
struct GuardedServer : ::testing::Test {
  HttpServer server;
  int port = 0;
  std::thread listening;

  void SetUp() override {
    set_up_http_server(server, {.thread_name = "guard-test",
                                .workers = 6,
                                .keep_alive_max_count = 5,
                                .request_deadline = std::chrono::milliseconds(400),
                                .connections_per_peer = 2});
    server.set_payload_max_length(1000);
    server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server.Post("/", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    port = bind_http_server(server, "127.0.0.1", 0);
    ASSERT_GT(port, 0);
    listening = std::thread([this] { server.listen_after_bind(); });
  }
  void TearDown() override {
    server.stop();
    listening.join();
  }

  // A blocking connection from the loopback address `from` (127.0.0.x, so that peers differ).
  int connect_from(const char* from) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
  }

  // Everything the server sends until it closes the connection (or 10 s pass).
  static std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, size_t(n));
    return out;
  }

  std::string exchange(const std::string& request, const char* from = "127.0.0.1") {
    const int fd = connect_from(from);
    (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer = read_all(fd);
    ::close(fd);
    return answer;
  }
};

// Clients that send a header line now and then are cut at the deadline of the whole head; a third one
// from the same address is turned away at once; and another address is answered all along.
TEST_F(GuardedServer, SlowClientsAreCutAndOthersAnswered) {
  std::vector<int> slow;
  for (int i = 0; i < 2; ++i) {
    slow.push_back(connect_from("127.0.0.2"));
    (void)!::send(slow.back(), "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // both are being served
  EXPECT_TRUE(exchange("GET / HTTP/1.1\r\nHost: x\r\n\r\n", "127.0.0.2").starts_with("HTTP/1.1 503"));
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    for (int fd : slow) (void)!::send(fd, "X-Drip: 1\r\n", 11, MSG_NOSIGNAL);
    const std::string answer = exchange("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200") && answer.ends_with("ok")) << answer;
  }
  // Each drip keeps within the read time-out; only the deadline ends them.
  for (int fd : slow) {
    EXPECT_TRUE(read_all(fd).starts_with("HTTP/1.1 400"));
    ::close(fd);
  }
  EXPECT_TRUE(exchange("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "127.0.0.2").starts_with("HTTP/1.1 200"));
}

// Bodies are bounded however they are framed, and heads by their bytes and lines, before any handler runs.
TEST_F(GuardedServer, BodiesAndHeadsAreBounded) {
  const auto chunked = [](size_t chunks, size_t each) {
    std::string r = "POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", each);
    for (size_t i = 0; i < chunks; ++i) r += size + std::string(each, 'b') + "\r\n";
    return r + "0\r\n\r\n";
  };
  EXPECT_TRUE(exchange(chunked(9, 100)).ends_with("\r\n\r\n900"));
  EXPECT_TRUE(exchange(chunked(2000, 100)).starts_with("HTTP/1.1 400"));
  const std::string by_length = "POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 5000\r\n\r\n";
  EXPECT_TRUE(exchange(by_length + std::string(5000, 'b')).starts_with("HTTP/1.1 413"));
  std::string many = "GET / HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 2000; ++i) many += "X-Line: " + std::to_string(i) + "\r\n";
  EXPECT_TRUE(exchange(many + "\r\n").starts_with("HTTP/1.1 400"));
  const std::string long_head = "GET / HTTP/1.1\r\nHost: x\r\n" + std::string(10, 'X') + ": " +
                                std::string(kMaxRequestHeadBytes, 'v') + "\r\n\r\n";
  EXPECT_TRUE(exchange(long_head).starts_with("HTTP/1.1 400"));
  EXPECT_TRUE(exchange("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").ends_with("ok"));
}

}  // namespace
}  // namespace ksrn
