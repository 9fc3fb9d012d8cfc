// Datagrams per second through send_osc to a loopback receiver, against a plain loop of liblo's lo_send in
// the same run (compare the two items_per_second figures), and the catch-up burst: 14,000 queued cue
// messages, with the time until the last one arrives.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <lo/lo.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "osc/osc_send.h"

namespace {

// Drains a loopback port on its own thread and counts datagrams.
class Sink {
 public:
  Sink() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    int big = 8 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      char buf[2048];
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0 && ::recv(fd_, buf, sizeof buf, 0) > 0) ++count_;
      }
    });
  }
  ~Sink() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }
  uint64_t count() const { return count_; }
  void wait_for(uint64_t n) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (count_ < n && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  }

 private:
  int fd_;
  uint16_t port_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> count_{0};
  std::thread thread_;
};

const std::vector<ksrn::OscArg> kArgs{ksrn::OscArg::Int(1), ksrn::OscArg::Float(0.5f)};

void BM_send_osc(benchmark::State& state) {
  Sink sink;
  uint64_t sent = 0;
  for (auto _ : state) {
    ksrn::send_osc("127.0.0.1", sink.port(), "/composition/layers/1/clips/1/connect", kArgs);
    ++sent;
  }
  sink.wait_for(sent);  // queued is not sent: count until the datagrams left
  state.SetItemsProcessed(static_cast<int64_t>(sent));
  state.counters["received"] = static_cast<double>(sink.count());
}
BENCHMARK(BM_send_osc)->UseRealTime();

void BM_lo_send(benchmark::State& state) {
  Sink sink;
  lo_address to = lo_address_new("127.0.0.1", std::to_string(sink.port()).c_str());
  uint64_t sent = 0;
  for (auto _ : state) {
    lo_send(to, "/composition/layers/1/clips/1/connect", "if", 1, 0.5f);
    ++sent;
  }
  sink.wait_for(sent);
  lo_address_free(to);
  state.SetItemsProcessed(static_cast<int64_t>(sent));
  state.counters["received"] = static_cast<double>(sink.count());
}
BENCHMARK(BM_lo_send)->UseRealTime();

// A large catch-up: 14,000 messages queued at once; time until the last one arrives.
void BM_catch_up_burst(benchmark::State& state) {
  Sink sink;
  uint64_t expected = 0;
  for (auto _ : state) {
    for (int i = 0; i < 14000; ++i) ksrn::send_osc("127.0.0.1", sink.port(), "/composition/layers/1/clips/1/connect", kArgs);
    expected += 14000;
    sink.wait_for(expected);
  }
  state.counters["received"] = static_cast<double>(sink.count());
}
BENCHMARK(BM_catch_up_burst)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
