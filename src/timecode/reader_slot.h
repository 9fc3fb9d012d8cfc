#pragma once
// The one LTC reader slot and the reader's process-wide flags. The slot is occupied from a start until the
// next stop; the clock thread, the snapshot and the backup subsystem only ask whether it is.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace ksrn {

// Shared by the slot, the start task and the reader thread; the thread ends its loop once `stop` is true.
struct LtcReaderHandle {
  std::atomic<bool> stop{false};

  // The reader's thread has let go of its input stream (or never opened one) and cleared what it published.
  void mark_released();
  // Waits until this reader is released, or gives up (false) once `give_up` is set. An interface that takes one
  // capture at a time is free for the next reader only after the previous one closed its stream.
  bool wait_released(const std::atomic<bool>& give_up);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

class LtcReaderSlot {
 public:
  // Replaces (and releases) the handle held, if any.
  void put(std::shared_ptr<LtcReaderHandle> handle);
  // Empties the slot and gives what it held.
  std::shared_ptr<LtcReaderHandle> take();
  // Empties the slot only while it still holds `handle` (a newer start may have replaced it).
  void take_if(const std::shared_ptr<LtcReaderHandle>& handle);
  bool occupied() const;

 private:
  mutable std::mutex mu_;
  std::shared_ptr<LtcReaderHandle> handle_;
};
inline LtcReaderSlot LTC_READER;

// Session numbers: a start adds 1 and uses the new value, so the first session is 1.
inline std::atomic<uint64_t> LTC_SESSION{0};
// Set by the reader while it is locked onto timecode; the stop of the reader clears it.
inline std::atomic<bool> LTC_ACTIVE{false};
// Latency compensation in microseconds (ltc_set_comp), read by the reader on every frame.
inline std::atomic<int64_t> LTC_COMP_US{0};

struct LtcReaderStatus {
  bool running = false;  // the slot holds a reader
  bool active = false;   // LTC_ACTIVE
};

LtcReaderStatus ltc_reader_status();

}  // namespace ksrn
