/*
 * Keeps the current reader in a mutex-guarded slot and lets a successor wait for its predecessor's
 * release. The released flag is never set back, so a wait that begins after the release returns at
 * once.
 */
#include "timecode/reader_slot.h"

#include <chrono>

namespace ksrn {

namespace {
// How often a reader waiting for its predecessor looks at its own stop flag.
constexpr auto kGiveUpCheck = std::chrono::milliseconds(20);
}  // namespace

void LtcReaderHandle::mark_released() {
  {
    std::lock_guard lock(mu_);
    released_ = true;
  }
  cv_.notify_all();
}

bool LtcReaderHandle::wait_released(const std::atomic<bool>& give_up) {
  std::unique_lock lock(mu_);
  while (!released_) {
    if (give_up.load(std::memory_order_acquire)) return false;
    // Setting `give_up` notifies nobody, so the timeout bounds how late it is noticed.
    cv_.wait_for(lock, kGiveUpCheck);
  }
  return true;
}

void LtcReaderSlot::put(std::shared_ptr<LtcReaderHandle> handle) {
  std::lock_guard lock(mu_);
  handle_ = std::move(handle);
}

std::shared_ptr<LtcReaderHandle> LtcReaderSlot::take() {
  std::lock_guard lock(mu_);
  // Moving out leaves a null pointer, which empties the slot.
  return std::move(handle_);
}

void LtcReaderSlot::take_if(const std::shared_ptr<LtcReaderHandle>& handle) {
  std::lock_guard lock(mu_);
  if (handle_ == handle) handle_.reset();
}

bool LtcReaderSlot::occupied() const {
  std::lock_guard lock(mu_);
  return handle_ != nullptr;
}

LtcReaderStatus ltc_reader_status() { return {LTC_READER.occupied(), LTC_ACTIVE.load()}; }

}  // namespace ksrn
