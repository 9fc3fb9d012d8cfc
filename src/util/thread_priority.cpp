#include "util/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ksrn {
namespace {

// Low in the real-time range: above every ordinary thread, below the kernel's own real-time work and any
// audio thread a sound server runs at a higher one. The kernel's real-time throttling still leaves ordinary
// threads their share should this thread ever spin.
constexpr int kRealtimePriority = 10;
constexpr int kNiceValue = -10;

}  // namespace

void raise_thread_priority() {
  sched_param param{};
  param.sched_priority = kRealtimePriority;
  if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0) return;
  // Per thread on Linux: the thread id names just this thread.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  (void)::setpriority(PRIO_PROCESS, tid, kNiceValue);
}

}  // namespace ksrn
