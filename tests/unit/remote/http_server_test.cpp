// The server every HTTP service of the program runs on: slow and crowding clients from some addresses
// never keep another address from its answer, requests are bounded before any handler runs, streams wait
// without a thread and end with the server.
#include "platform/http_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ksrn {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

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

// A connection to the server from the loopback address `from` (127.0.0.x, so that peers differ).
int connect_from(uint16_t port, const char* from, bool blocking = true) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &local.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

void send_text(int fd, std::string_view text) { (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// Everything the server sends until it closes the connection (or 10 s pass).
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, size_t(n));
  return out;
}

// Reads until `want` has arrived (or the connection ends, or 10 s pass).
std::string read_until(int fd, std::string_view want) {
  std::string out;
  char buf[4096];
  while (out.find(want) == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

// An event stream fed by the test.
struct TestStream : HttpStream {
  TestStream() : HttpStream(":\n\n", 200ms) {}
  std::optional<std::string> take() override {
    std::lock_guard lock(mu);
    std::string out;
    out.swap(queue);
    return out;
  }
  void closed() override { ended = true; }
  void push(const std::string& bytes) {
    {
      std::lock_guard lock(mu);
      queue += bytes;
    }
    wake();
  }
  std::mutex mu;
  std::string queue;
  std::atomic<bool> ended{false};
};

// A server with low limits: GET / answers "ok", POST / the length of the body it kept (and "cut" when it
// was cut), /guarded wants X-Key before its body is read, /events is a stream, /block waits for the test.
struct Served : ::testing::Test {
  std::shared_ptr<TestStream> stream = std::make_shared<TestStream>();
  std::mutex block_mu;
  std::condition_variable block_cv;
  bool released = false;
  std::atomic<bool> block_answered{false};
  HttpServer server{{.thread_name = "serve-test",
                     .workers = 2,
                     .connections_per_peer = 4,
                     .head_deadline = 600ms,
                     .body_deadline = 600ms,
                     .max_body = 1000,
                     .drain_body = 4000,
                     .on_head = [](HttpRequest& req) -> std::optional<HttpResponse> {
                       if (req.path() == "/guarded" && req.header("x-key") != "k")
                         return HttpResponse::text(403, "forbidden", "text/plain");
                       return std::nullopt;
                     },
                     .handler = [this](HttpRequest& req) { return answer(req); }}};
  uint16_t port = 0;

  HttpResponse answer(HttpRequest& req) {
    if (req.path() == "/events") {
      HttpResponse r;
      r.stream = stream;
      return r;
    }
    if (req.path() == "/block") {
      std::unique_lock lock(block_mu);
      block_cv.wait(lock, [&] { return released; });
      block_answered = true;
    }
    if (req.method == "POST")
      return HttpResponse::text(200, std::to_string(req.body.size()) + (req.body_cut ? " cut" : ""), "text/plain");
    return HttpResponse::text(200, "ok " + req.query("q").value_or("-"), "text/plain");
  }

  void SetUp() override {
    const int bound = server.bind("127.0.0.1", 0);
    ASSERT_GT(bound, 0);
    port = uint16_t(bound);
    ASSERT_TRUE(server.start());
  }
  void TearDown() override {
    {
      std::lock_guard lock(block_mu);
      released = true;
    }
    block_cv.notify_all();
    server.stop();
  }

  std::string exchange(const std::string& request, const char* from = "127.0.0.1") {
    const int fd = connect_from(port, from);
    send_text(fd, request);
    std::string answer = read_all(fd);
    ::close(fd);
    return answer;
  }
};

TEST(HttpServerPort, BusyPortIsRefusedAndABurstBeforeTheStartCompletes) {
  HttpServer first({.thread_name = "burst-test", .handler = [](HttpRequest&) {
                      return HttpResponse::text(200, "ok", "text/plain");
                    }});
  const int port = first.bind("127.0.0.1", 0);
  ASSERT_GT(port, 0);
  HttpServer second({.thread_name = "second"});
  errno = 0;
  EXPECT_EQ(second.bind("127.0.0.1", uint16_t(port)), -1);
  EXPECT_EQ(errno, EADDRINUSE);

  // Nothing accepts yet: every handshake beyond a short listen backlog would be dropped and retried later.
  std::vector<int> burst;
  for (int i = 0; i < 64; ++i) burst.push_back(connect_from(uint16_t(port), "127.0.0.1", false));
  std::vector<pollfd> p;
  for (int fd : burst) p.push_back({fd, POLLOUT, 0});
  size_t done = 0;
  for (int waited = 0; waited < 3000 && done < burst.size(); waited += 50) {
    ::poll(p.data(), p.size(), 50);
    done = size_t(std::count_if(p.begin(), p.end(), [](const pollfd& e) { return (e.revents & POLLOUT) && !(e.revents & POLLERR); }));
  }
  EXPECT_EQ(done, burst.size());
  for (int fd : burst) ::close(fd);

  ASSERT_TRUE(first.start());
  // The burst's closed connections count against their address until the server has read their ends.
  std::this_thread::sleep_for(200ms);
  const int fd = connect_from(uint16_t(port), "127.0.0.1");
  send_text(fd, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(read_all(fd).ends_with("\r\n\r\nok"));
  ::close(fd);
  const auto names = thread_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "burst-test"), names.end());
}

// Text answers go out gzip-compressed to a client that takes gzip, and as they are to one that does not.
TEST(HttpServerPort, TextIsCompressedForClientsThatTakeGzip) {
  const std::string page(20000, 'p');
  HttpServer server({.thread_name = "gzip-test", .compress = true, .handler = [&](HttpRequest&) {
                       return HttpResponse::text(200, page, "text/html; charset=utf-8");
                     }});
  const int port = server.bind("127.0.0.1", 0);
  ASSERT_GT(port, 0);
  ASSERT_TRUE(server.start());
  const auto fetch = [&](const std::string& extra) {
    const int fd = connect_from(uint16_t(port), "127.0.0.1");
    send_text(fd, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + extra + "\r\n");
    std::string answer = read_all(fd);
    ::close(fd);
    const size_t end = answer.find("\r\n\r\n");
    return std::pair(answer.substr(0, end), answer.substr(end + 4));
  };
  const auto [plain_head, plain] = fetch("");
  EXPECT_EQ(plain, page);
  EXPECT_EQ(plain_head.find("Content-Encoding"), std::string::npos);
  const auto [head, packed] = fetch("Accept-Encoding: gzip, deflate, br\r\n");
  EXPECT_NE(head.find("Content-Encoding: gzip"), std::string::npos) << head;
  EXPECT_LT(packed.size(), 1000u);
  std::string unpacked(page.size() + 1, '\0');
  z_stream z{};
  ASSERT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = uInt(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(unpacked.data());
  z.avail_out = uInt(unpacked.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  unpacked.resize(z.total_out);
  inflateEnd(&z);
  EXPECT_EQ(unpacked, page);
}

// Each way of holding a connection, from four addresses at their connection cap and with two workers:
// a head dripped byte by byte, a body dripped the same way, and keep-alive connections sending complete
// requests one after another, each head dripped within its deadline. A fifth connection from a crowding
// address is closed unanswered; a fresh address is answered all along; the drippers are cut at their deadlines.
TEST_F(Served, WaitingConnectionsHoldNoWorkerAndEndAtTheirDeadlines) {
  struct Slow {
    int fd;
    std::string script;  // sent a few bytes a tick, from the start again when done (keep-alive)
    bool again;
    size_t at = 0;
  };
  const std::string body_head = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 900\r\n\r\n";
  const std::string keep_alive = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  std::vector<Slow> slow;
  const char* crowds[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
  for (const char* from : crowds)
    for (int i = 0; i < 4; ++i) slow.push_back({connect_from(port, from), "", false});
  for (size_t i = 0; i < slow.size(); ++i) {
    switch (i % 3) {
      case 0: slow[i].script = "GET / HTTP/1.1\r\nHost: x\r\nX-Drip: " + std::string(400, 'a'); break;
      case 1:
        send_text(slow[i].fd, body_head);
        slow[i].script = std::string(900, 'b');
        break;
      case 2: slow[i].script = keep_alive, slow[i].again = true; break;
    }
  }
  std::this_thread::sleep_for(100ms);
  // The crowding addresses have their share: one more is closed before any answer.
  EXPECT_EQ(exchange("GET / HTTP/1.1\r\nHost: x\r\n\r\n", "127.0.0.2"), "");

  std::atomic<bool> dripping{true};
  std::thread drip([&] {
    while (dripping) {
      for (auto& s : slow) {
        if (s.at == s.script.size() && s.again) s.at = 0;
        const size_t n = std::min<size_t>(s.again ? 4 : 1, s.script.size() - s.at);
        if (n) send_text(s.fd, std::string_view(s.script).substr(s.at, n));
        s.at += n;
      }
      std::this_thread::sleep_for(40ms);
    }
  });
  Steady::duration slowest{};
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(150ms);
    const auto start = Steady::now();
    const std::string answer = exchange("GET /?q=" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "127.0.0.9");
    slowest = std::max(slowest, Steady::now() - start);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200") && answer.ends_with("ok " + std::to_string(i))) << answer;
  }
  dripping = false;
  drip.join();
  std::printf("fresh address answered within %.1f ms at worst\n", std::chrono::duration<double, std::milli>(slowest).count());
  // A generous bound: the point is an answer at all, which two workers held by waiting clients never gave.
  EXPECT_LT(slowest, 3s);

  // The drippers end at their head's or body's deadline (and the keep-alive ones at the head deadline of the
  // request they no longer send), well before the read time-out of 10 s.
  const auto start = Steady::now();
  for (auto& s : slow) {
    const std::string rest = read_all(s.fd);
    if (!s.again) {
      EXPECT_EQ(rest.find("HTTP/1.1 200"), std::string::npos) << rest;
    }
    ::close(s.fd);
  }
  EXPECT_LT(Steady::now() - start, 5s);
  EXPECT_TRUE(exchange("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "127.0.0.2").ends_with("ok -"));
}

// Bodies are bounded however they are framed, heads and targets by their size, and a guarded route is refused
// on its head alone.
TEST_F(Served, RequestsAreBoundedBeforeTheHandler) {
  const auto chunked = [](size_t chunks, size_t each) {
    std::string r = "POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", each);
    for (size_t i = 0; i < chunks; ++i) r += size + std::string(each, 'b') + "\r\n";
    return r + "0\r\n\r\n";
  };
  const auto by_length = [](size_t n) {
    return "POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " + std::to_string(n) + "\r\n\r\n" +
           std::string(n, 'b');
  };
  std::string many = "GET / HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 20000; ++i) many += "X-Line: " + std::to_string(i) + "\r\n";
  const struct {
    const char* what;
    std::string request;
    std::string starts, ends;
  } cases[] = {
      {"chunked body", chunked(9, 100), "HTTP/1.1 200", "\r\n\r\n900"},
      // Its 413 may be lost to the reset of the bytes still arriving: refused either way.
      {"chunked body past the drain", chunked(2000, 100), "refused", ""},
      {"announced body past the drain", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n", "HTTP/1.1 413", ""},
      {"body kept up to its bound", by_length(2000), "HTTP/1.1 200", "\r\n\r\n1000 cut"},
      {"head of endless lines", many + "\r\n", "HTTP/1.1 431", ""},
      {"target too long", "GET /" + std::string(kMaxRequestTarget, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 414", ""},
      {"guarded body without its key", "POST /guarded HTTP/1.1\r\nHost: x\r\nContent-Length: 3000\r\n\r\n", "HTTP/1.1 403", "forbidden"},
      {"guarded body with its key", "POST /guarded HTTP/1.1\r\nHost: x\r\nX-Key: k\r\nConnection: close\r\nContent-Length: 3\r\n\r\nabc", "HTTP/1.1 200", "3"},
      {"query decoded", "GET /?q=a%20b+c HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 200", "ok a b c"},
  };
  for (const auto& c : cases) {
    const std::string answer = exchange(c.request);
    if (c.starts == "refused") {
      EXPECT_TRUE(answer.empty() || answer.starts_with("HTTP/1.1 413")) << c.what << ": " << answer.substr(0, 200);
      continue;
    }
    EXPECT_TRUE(answer.starts_with(c.starts) && answer.ends_with(c.ends)) << c.what << ": " << answer.substr(0, 200);
  }
  // Short requests back to back, each on its own connection: every one is answered (a worker that finishes
  // while its connection is still being put to sleep must not lose the answer).
  int unanswered = 0;
  for (int i = 0; i < 500; ++i) {
    const std::string a = exchange("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    unanswered += a.ends_with("ok -") ? 0 : 1;
  }
  EXPECT_EQ(unanswered, 0);
}

// A stream sends what its owner gives it and probes when quiet; stop() ends it at once, and returns only
// once the handler still running has returned (its owner may be gone right after).
TEST_F(Served, StreamsWaitWithoutAThreadAndEndWithTheServer) {
  const int events = connect_from(port, "127.0.0.1");
  send_text(events, "GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
  const int blocked = connect_from(port, "127.0.0.1");
  send_text(blocked, "GET /block HTTP/1.1\r\nHost: x\r\n\r\n");
  std::this_thread::sleep_for(100ms);
  stream->push("data: 1\n\n");
  EXPECT_NE(read_until(events, "data: 1\n\n").find("data: 1\n\n"), std::string::npos);
  EXPECT_NE(read_until(events, ":\n\n").find(":\n\n"), std::string::npos);  // the probe of a quiet stream
  // Both workers are free while the stream waits: one runs /block, the other answers.
  EXPECT_TRUE(exchange("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").ends_with("ok -"));

  std::thread release([&] {
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(stream->ended);  // the stream ended before the handler let go
    {
      std::lock_guard lock(block_mu);
      released = true;
    }
    block_cv.notify_all();
  });
  const auto start = Steady::now();
  server.stop();
  EXPECT_TRUE(block_answered);
  EXPECT_LT(Steady::now() - start, 2s);
  release.join();
  read_all(events);
  read_all(blocked);
  ::close(events);
  ::close(blocked);
}

}  // namespace
}  // namespace ksrn
