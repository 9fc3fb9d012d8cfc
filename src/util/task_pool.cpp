/*
 * Runs posted tasks on a fixed set of threads that share one queue guarded by mu_.
 */
#include "util/task_pool.h"

#include <system_error>

#include "util/thread_name.h"

namespace ksrn {

TaskPool::TaskPool(std::string name, size_t threads) : name_(std::move(name)) {
  for (size_t i = 0; i < threads; ++i) threads_.push_back(spawn_named(name_, [this] { work(); }));
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void TaskPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void TaskPool::post_on_own_thread(std::function<void()> task) {
  try {
    // Passed without a move, so the handler below still has the task to queue.
    spawn_named(name_ + "-w", task).detach();
  } catch (const std::system_error&) {
    post(std::move(task));  // no thread to be had: queued, it still runs and answers
  }
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Tests the queue and not stopping_, so workers empty it before they leave.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs unlocked, so other workers proceed and the task itself may post.
    task();
  }
}

}  // namespace ksrn
