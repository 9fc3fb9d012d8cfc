#include "shell/exit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "util/thread_name.h"

namespace ksrn {

namespace {

// Written by the handler (one byte per signal), read by the watcher thread.
int signal_pipe[2] = {-1, -1};

sigset_t exit_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

void note_signal(int) {
  const int saved = errno;
  const char byte = 1;
  (void)!::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void block_exit_signals() {
  const sigset_t set = exit_signal_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (signal_pipe[0] >= 0 || ::pipe2(signal_pipe, O_CLOEXEC) != 0) return;
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void watch_exit_signals(std::function<void()> on_signal) {
  spawn_named("exit-signals", [on_signal = std::move(on_signal)] {
    // This thread is where the signals are meant to arrive; the others keep them blocked.
    const sigset_t set = exit_signal_set();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    for (;;) {
      char byte = 0;
      const ssize_t n = ::read(signal_pipe[0], &byte, 1);
      if (n == 1) on_signal();
      else if (n < 0 && errno != EINTR) return;
    }
  }).detach();
}

}  // namespace ksrn
