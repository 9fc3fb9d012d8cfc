#pragma once
// The browser host's main-thread run loop: tasks run one at a time, in the order they were posted.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace ksrn {

class RunLoop {
 public:
  void post(std::function<void()> task);
  // Runs tasks on the calling thread; returns once stop() was called and the queue is empty.
  void run();
  void stop();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
};

}  // namespace ksrn
