// OSC out and in, with the ratios printed at the end of the run:
// - datagrams per second through send_osc to a loopback receiver, against a plain loop of liblo's lo_send;
// - the catch-up burst: 14,000 cue messages queued at once, the delay the first one sees and the time until
//   the last one arrives;
// - messages per second a listener turns into "osc-in" events while the sender never lets the OS receive
//   buffer overflow, against a plain recv loop fed the same way, with the datagrams lost on the way.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <lo/lo.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <thread>

#include "osc/listener_flags.h"
#include "osc/listener_slot.h"
#include "osc/osc_packet.h"
#include "osc/osc_send.h"

namespace {

using Steady = std::chrono::steady_clock;

double ms_since(Steady::time_point t0, Steady::time_point t) {
  return std::chrono::duration<double, std::milli>(t - t0).count();
}

// Drains a loopback port on its own thread and counts datagrams; notes when the first one came.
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
        if (::poll(&p, 1, 50) > 0 && ::recv(fd_, buf, sizeof buf, 0) > 0) {
          if (count_.fetch_add(1) == first_of_) first_at_ = Steady::now();
        }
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
  // The arrival time of datagram number `index` (counting from 0) is noted by the next call to first_at().
  void mark_first(uint64_t index) { first_of_ = index; }
  Steady::time_point first_at() const { return first_at_; }
  bool wait_for(uint64_t n) const {
    const auto deadline = Steady::now() + std::chrono::seconds(10);
    while (count_ < n && Steady::now() < deadline) std::this_thread::yield();
    return count_ >= n;
  }

 private:
  int fd_;
  uint16_t port_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> count_{0};
  std::atomic<uint64_t> first_of_{~uint64_t{0}};
  std::atomic<Steady::time_point> first_at_{};
  std::thread thread_;
};

const std::vector<ksrn::OscArg> kArgs{ksrn::OscArg::Int(1), ksrn::OscArg::Float(0.5f)};
constexpr const char* kAddress = "/composition/layers/1/clips/1/connect";

void BM_send_osc(benchmark::State& state) {
  Sink sink;
  uint64_t sent = 0;
  for (auto _ : state) {
    ksrn::send_osc("127.0.0.1", sink.port(), kAddress, kArgs);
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
    lo_send(to, kAddress, "if", 1, 0.5f);
    ++sent;
  }
  sink.wait_for(sent);
  lo_address_free(to);
  state.SetItemsProcessed(static_cast<int64_t>(sent));
  state.counters["received"] = static_cast<double>(sink.count());
}
BENCHMARK(BM_lo_send)->UseRealTime();

// A large catch-up: 14,000 messages queued at once; the delay until the first one arrives (does queueing
// the rest hold it back?) and until the last one does.
void BM_catch_up_burst(benchmark::State& state) {
  Sink sink;
  uint64_t expected = 0;
  double first_ms = 0, last_ms = 0;
  for (auto _ : state) {
    sink.mark_first(expected);
    const auto t0 = Steady::now();
    for (int i = 0; i < 14000; ++i) ksrn::send_osc("127.0.0.1", sink.port(), kAddress, kArgs);
    expected += 14000;
    sink.wait_for(expected);
    last_ms += ms_since(t0, Steady::now());
    first_ms += ms_since(t0, sink.first_at());
  }
  state.counters["first_ms"] = benchmark::Counter(first_ms, benchmark::Counter::kAvgIterations);
  state.counters["last_ms"] = benchmark::Counter(last_ms, benchmark::Counter::kAvgIterations);
  state.counters["received"] = static_cast<double>(sink.count());
}
BENCHMARK(BM_catch_up_burst)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

struct Paced {
  uint64_t counted = 0;
  uint64_t lost = 0;
};

// Sends `total` copies of the datagram to the loopback port from one socket, with at most `window` of them
// not yet counted by `counted()`: far fewer than the receive buffer holds, so any loss is the receiver's.
// A datagram not counted within 200 ms of the last progress is taken as lost.
Paced send_paced(uint16_t port, const std::vector<uint8_t>& datagram, uint64_t total, uint64_t window,
                 const std::function<uint64_t()>& counted) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  const uint64_t base = counted();
  Paced r;
  uint64_t sent = 0, seen = 0;
  auto progress_at = Steady::now();
  while (r.counted + r.lost < total) {
    const uint64_t now_counted = counted() - base;
    if (now_counted != seen) {
      seen = now_counted;
      progress_at = Steady::now();
    }
    r.counted = now_counted;
    const uint64_t in_flight = sent - r.counted - r.lost;
    if (sent < total && in_flight < window) {
      ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      ++sent;
    } else if (Steady::now() - progress_at > std::chrono::milliseconds(200)) {
      r.lost += in_flight;
      progress_at = Steady::now();
    } else {
      std::this_thread::yield();
    }
  }
  ::close(fd);
  return r;
}

constexpr uint64_t kPacedBatch = 20000;
constexpr uint64_t kWindow = 64;

void report_paced(benchmark::State& state, const Paced& total) {
  state.SetItemsProcessed(static_cast<int64_t>(total.counted));
  state.counters["lost"] = static_cast<double>(total.lost);
}

// Messages per second a listener turns into "osc-in" events (forwarding on). The events are built by the
// listener's own callbacks, payload included; only the hand-over to a host's queue is left out, so the
// figure does not depend on which host runs.
void BM_listener_osc_in(benchmark::State& state) {
  static std::atomic<uint64_t> events{0};
  const uint16_t port = [] {
    Sink probe;
    return probe.port();
  }();
  ksrn::ListenerCallbacks callbacks = ksrn::listener_callbacks(ksrn::AppHandle());
  callbacks.forward = [emit_osc_in = callbacks.forward](const std::string& address, const std::vector<std::string>& args,
                                                        const std::string& from) {
    emit_osc_in(address, args, from);
    events.fetch_add(1, std::memory_order_relaxed);
  };
  ksrn::OscListenerSlot slot;
  const std::string error = slot.open(port, std::move(callbacks), 8, ksrn::default_listener_env());
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  ksrn::LISTENER_FLAGS.forward.store(true);
  const auto datagram = ksrn::encode_osc_message(kAddress, kArgs);
  Paced total;
  for (auto _ : state) {
    const Paced r = send_paced(port, datagram, kPacedBatch, kWindow, [] { return events.load(); });
    total.counted += r.counted;
    total.lost += r.lost;
  }
  ksrn::LISTENER_FLAGS.forward.store(false);
  slot.stop();
  report_paced(state, total);
}
BENCHMARK(BM_listener_osc_in)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same traffic into a plain recv loop: what the machine's loopback and one thread allow.
void BM_plain_recv(benchmark::State& state) {
  Sink sink;
  const auto datagram = ksrn::encode_osc_message(kAddress, kArgs);
  Paced total;
  for (auto _ : state) {
    const Paced r = send_paced(sink.port(), datagram, kPacedBatch, kWindow, [&] { return sink.count(); });
    total.counted += r.counted;
    total.lost += r.lost;
  }
  report_paced(state, total);
}
BENCHMARK(BM_plain_recv)->UseRealTime()->Unit(benchmark::kMillisecond);

// Prints the console table as usual and keeps each benchmark's counters for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      auto& c = counters_[run.benchmark_name()];
      for (const auto& [name, counter] : run.counters) c[name] = counter.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double get(const std::string& bench, const std::string& counter) const {
    const auto b = counters_.find(bench);
    if (b == counters_.end()) return 0;
    const auto c = b->second.find(counter);
    return c == b->second.end() ? 0 : c->second;
  }

 private:
  std::map<std::string, std::map<std::string, double>> counters_;
};

double ratio(double a, double b) { return b > 0 ? a / b : 0; }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::string burst = "BM_catch_up_burst/iterations:5/real_time";
  const double send = reporter.get("BM_send_osc/real_time", "items_per_second");
  const double lo = reporter.get("BM_lo_send/real_time", "items_per_second");
  const double in = reporter.get("BM_listener_osc_in/real_time", "items_per_second");
  const double raw = reporter.get("BM_plain_recv/real_time", "items_per_second");
  std::printf("\nOSC ratios\n");
  std::printf("  send_osc / lo_send datagrams per second:   %.2f (goal >= 1.00)\n", ratio(send, lo));
  std::printf("  catch-up burst of 14,000: first after %.2f ms, last after %.1f ms\n", reporter.get(burst, "first_ms"),
              reporter.get(burst, "last_ms"));
  std::printf("  listener: %.0f \"osc-in\" per second, %.0f lost; / plain recv loop: %.2f\n", in,
              reporter.get("BM_listener_osc_in/real_time", "lost"), ratio(in, raw));
  std::printf("  listener \"osc-in\" per second / send_osc datagrams per second: %.2f\n", ratio(in, send));
  benchmark::Shutdown();
  return 0;
}
