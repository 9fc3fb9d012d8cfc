#pragma once
// Worker threads for asynchronous command handlers and other blocking work (file, network, waiting).
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ksrn {

class TaskPool {
 public:
  TaskPool(std::string name, size_t threads);
  ~TaskPool();  // runs what is queued, then joins
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> task);
  // For a task that waits on a person or the network: a detached thread of its own, so it never holds a
  // worker that short tasks need. The task must not outlive what it refers to.
  void post_on_own_thread(std::function<void()> task);

 private:
  void work();
  std::string name_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace ksrn
