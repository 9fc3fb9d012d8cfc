#include "platform/http_pool.h"

#include <sys/socket.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "util/thread_name.h"

namespace ksrn {

namespace {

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

void reuse_address_only(socket_t sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace

void set_up_http_server(httplib::Server& server, HttpServerSetup setup) {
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
