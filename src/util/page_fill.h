#pragma once
// Memory a large write is about to fill, faulted in beside the writer. On a virtual machine the first touch
// of memory the guest has not used lately costs a fault in the host too, about 1.5 ms a megabyte: more
// than decoding a song's Base64 into it. Helper threads take those faults while the writer works.
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace ksrn {

class PageFill {
 public:
  // Starts faulting in [data, data + size), front to back, the way the writer will fill it. Below a
  // megabyte, where the system cannot fault memory in ahead or has no thread to spare, it does nothing.
  PageFill(void* data, size_t size);
  ~PageFill() { stop(); }
  PageFill(const PageFill&) = delete;
  PageFill& operator=(const PageFill&) = delete;
  // Returns once no helper touches the memory any more: call it before the memory is freed.
  void stop();

 private:
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> helpers_;
};

}  // namespace ksrn
