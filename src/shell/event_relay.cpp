/*
 * Passes events from the calling threads to one thread that delivers them to the host. emit
 * appends to a queue under its lock and then writes to an eventfd; run sleeps on that descriptor,
 * takes the whole queue and calls the host in queue order.
 */
#include "shell/event_relay.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "util/inheriting_mutex.h"
#include "util/thread_name.h"

namespace ksrn {

struct EventRelay::Queue {
  struct Relayed {
    std::string label;
    std::string event;
    Json payload;
  };
  InheritingMutex mu;
  std::vector<Relayed> items;  // guarded by mu
  bool stopping = false;       // guarded by mu
  // Counts the posts the thread has not woken for: writing it never blocks and needs no lock.
  int wake_fd = -1;
  std::thread thread;
};

EventRelay::EventRelay(Shell& host) : host_(host), queue_(std::make_unique<Queue>()) {
  queue_->wake_fd = ::eventfd(0, EFD_CLOEXEC);
  if (queue_->wake_fd < 0) throw std::system_error(errno, std::system_category(), "eventfd");
  // The destructor does not run for an object whose constructor throws, so the descriptor is
  // closed here.
  try {
    queue_->thread = spawn_named("event-relay", [this] { run(); });
  } catch (...) {
    ::close(queue_->wake_fd);
    throw;
  }
}

EventRelay::~EventRelay() {
  {
    std::lock_guard lock(queue_->mu);
    queue_->stopping = true;
  }
  // The thread may be asleep in read, so setting the flag alone would leave join waiting.
  const uint64_t one = 1;
  (void)!::write(queue_->wake_fd, &one, sizeof one);
  queue_->thread.join();
  ::close(queue_->wake_fd);
}

void EventRelay::exit(int status) {
  host_.exit(status);
  std::abort();  // the host's exit does not return
}

bool EventRelay::emit(std::string_view label, std::string_view event, const Json& payload) {
  // The copies are made before locking to keep the locked part short.
  Queue::Relayed item{std::string(label), std::string(event), payload};
  {
    std::lock_guard lock(queue_->mu);
    queue_->items.push_back(std::move(item));
  }
  const uint64_t one = 1;
  (void)!::write(queue_->wake_fd, &one, sizeof one);
  return true;
}

void EventRelay::run() {
  std::vector<Queue::Relayed> taken;
  for (;;) {
    uint64_t count = 0;
    // One read takes the whole count and resets it: after three posts it yields 3, and a single
    // swap takes all three events.
    if (::read(queue_->wake_fd, &count, sizeof count) < 0 && errno != EINTR) return;
    bool stopping = false;
    {
      std::lock_guard lock(queue_->mu);
      taken.swap(queue_->items);
      // Read under the same lock as the swap, so events queued before the stop are still delivered
      // below.
      stopping = queue_->stopping;
    }
    for (const Queue::Relayed& r : taken) host_.emit(r.label, r.event, r.payload);
    taken.clear();
    if (stopping) return;
  }
}

}  // namespace ksrn
