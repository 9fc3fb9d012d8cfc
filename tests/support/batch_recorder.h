#pragma once
// A DatagramSocket for the OSC sender that records every call's batch instead of sending: each datagram's
// bytes and destination port, one inner list per system call. Made held, every call waits until release():
// once the first call is waiting (waiting()), the jobs queued meanwhile come in the next batch.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "osc/osc_announce.h"

namespace ksrn::test {

class BatchRecorder final : public DatagramSocket {
 public:
  struct Datagram {
    std::string bytes;
    uint16_t port = 0;
  };
  using Batch = std::vector<Datagram>;

  explicit BatchRecorder(bool held = false) : held_(held) {}

  // Answers for one call; the default takes the whole batch.
  std::function<ssize_t(const Batch&)> answer = [](const Batch& b) { return ssize_t(b.size()); };

  ssize_t send_batch(const OutDatagram* batch, size_t count) override {
    std::unique_lock lock(mu_);
    ++waiting_;
    cv_.notify_all();
    cv_.wait(lock, [this] { return !held_; });
    --waiting_;
    Batch b;
    for (size_t i = 0; i < count; ++i)
      b.push_back({std::string(static_cast<const char*>(batch[i].data), batch[i].size),
                   ntohs(reinterpret_cast<const sockaddr_in*>(batch[i].to)->sin_port)});
    const ssize_t n = answer(b);
    calls_.push_back(std::move(b));
    cv_.notify_all();
    return n;
  }

  // Whether a call is waiting for release() (within two seconds).
  bool waiting() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(2), [this] { return waiting_ > 0; });
  }

  void release() {
    std::lock_guard lock(mu_);
    held_ = false;
    cv_.notify_all();
  }

  // The calls so far once there are at least `n` (or after two seconds, whatever came).
  std::vector<Batch> calls(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(2), [&] { return calls_.size() >= n; });
    return calls_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_;
  int waiting_ = 0;
  std::vector<Batch> calls_;
};

}  // namespace ksrn::test
