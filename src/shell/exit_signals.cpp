#include "shell/exit_signals.h"

#include <csignal>

#include "util/thread_name.h"

namespace ksrn {

namespace {
sigset_t exit_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

void block_exit_signals() {
  const sigset_t set = exit_signal_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void watch_exit_signals(std::function<void()> on_signal) {
  spawn_named("exit-signals", [on_signal = std::move(on_signal)] {
    const sigset_t set = exit_signal_set();
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) == 0) on_signal();
    }
  }).detach();
}

}  // namespace ksrn
