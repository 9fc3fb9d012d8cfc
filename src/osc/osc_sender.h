#pragma once
// The OSC sender: one UDP socket and one "osc-send" thread, started on first use, fed by an unbounded
// queue. The process has one (osc_send.h); tests make their own with a virtual clock, a scripted resolver
// or a failing thread start.
//
// Name resolution never runs on the send thread: a host that is not an address literal and not in the
// 30 s cache is resolved on a small resolver pool while its datagrams wait, in order, beside the queue;
// datagrams to every other target keep leaving. A stale cache entry is used while it is refreshed, and
// stays in use (fresh for another 30 s) when the refresh fails. A name that failed to resolve is not asked
// again for one second; every datagram to it meanwhile fails at once as "cannot resolve host <host>".
//
// The send thread takes every job waiting in the queue (up to a bound) and sends them in one system call,
// with the announcer's datagrams after them when one of the jobs is marked announced (osc_announce.h).
#include <netinet/in.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "osc/osc_announce.h"
#include "osc/osc_send.h"
#include "osc/target_stats.h"
#include "osc/thread_spawner.h"
#include "util/clock.h"
#include "util/task_pool.h"

namespace ksrn {

// The first IPv4 address of host:port, or nothing when the resolver fails or has no IPv4 answer.
using OscResolver = std::function<std::optional<sockaddr_in>(const std::string& host, uint16_t port)>;
OscResolver system_osc_resolver();

class OscSender {
 public:
  struct Deps {
    Clock* clock;
    OscResolver resolver;
    ThreadSpawner spawn;
    milliseconds negative_cache{1000};
    // The sender's socket; empty makes a UDP socket bound to every address (a test records batches instead).
    std::function<std::shared_ptr<DatagramSocket>(std::string& error)> open_socket;
    // Null uses the process-wide announcer (set_osc_announcer).
    std::shared_ptr<OscAnnouncer> announcer;
  };
  explicit OscSender(Deps deps);
  ~OscSender();  // closes the queue and joins the thread (the process-wide sender is never destroyed)
  OscSender(const OscSender&) = delete;
  OscSender& operator=(const OscSender&) = delete;

  OscSenderHandleResult handle();
  OscSendResult send(std::string_view host, uint16_t port, std::string_view address, const std::vector<OscArg>& args,
                     std::function<void()> announced = {});
  const OscTargetStatsTable& stats() const { return stats_; }

 private:
  void run(std::shared_ptr<DatagramSocket> socket, std::shared_ptr<OscSendChannel> channel);

  Deps deps_;
  OscTargetStatsTable stats_;
  std::mutex mu_;  // the OSC_SENDER slot: held through the first bind and thread start
  std::shared_ptr<OscSendChannel> channel_;
  std::thread thread_;
  std::unique_ptr<TaskPool> resolvers_;
};

// The process-wide sender behind send_osc and osc_sender_handle.
OscSender& osc_sender();

}  // namespace ksrn
