#include "timecode/reader_slot.h"

namespace ksrn {

void LtcReaderSlot::put(std::shared_ptr<LtcReaderHandle> handle) {
  std::lock_guard lock(mu_);
  handle_ = std::move(handle);
}

std::shared_ptr<LtcReaderHandle> LtcReaderSlot::take() {
  std::lock_guard lock(mu_);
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
