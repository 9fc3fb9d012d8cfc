#pragma once
// Which consumers the OSC listeners feed. Plain flags: a listener reads all four once per datagram, and a
// change takes effect from the next datagram; no ordering is needed.
#include <atomic>

namespace ksrn {

struct ListenerFlags {
  std::atomic<bool> forward{false};            // osc_set_forward: every message becomes "osc-in"
  std::atomic<bool> resolume_feedback{false};  // the cue engine, while its schedule holds follows
  std::atomic<bool> record{false};             // rec_osc_set: record mode; send_osc keeps echo records
  std::atomic<bool> link_test{false};          // while a link test or discovery waits for replies

  // All off, as at start-up: tests that share one process begin from here.
  void reset_for_tests() {
    for (auto* flag : {&forward, &resolume_feedback, &record, &link_test}) flag->store(false);
  }
};

inline ListenerFlags LISTENER_FLAGS;

}  // namespace ksrn
