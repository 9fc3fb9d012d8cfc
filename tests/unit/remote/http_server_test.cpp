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
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_pool.h"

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
  httplib::Server server;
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
  httplib::Server first;
  set_up_http_server(first, {.thread_name = "first"});
  const int port = bind_http_server(first, "127.0.0.1", 0);
  ASSERT_GT(port, 0);
  httplib::Server second;
  set_up_http_server(second, {.thread_name = "second"});
  EXPECT_EQ(bind_http_server(second, "127.0.0.1", port), -1);
}

}  // namespace
}  // namespace ksrn
