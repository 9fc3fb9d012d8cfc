/*
 * Feeds a growing buffer to the content hash, either inside published() or on a follower thread
 * that sleeps on state_ until the size changes or the closing bit is set.
 */
#include "project/song_keyer.h"

#include <span>

namespace ksrn {

SongKeyer::SongKeyer(const uint8_t* data, size_t capacity) : data_(data) {
  if (capacity >= kBesideFrom) thread_ = std::thread([this] { follow(); });
}

SongKeyer::~SongKeyer() { close(); }

void SongKeyer::published(size_t size) {
  if (!thread_.joinable()) {
    keyer_.add(std::span(data_ + hashed_, size - hashed_));
    hashed_ = size;
    return;
  }
  state_.store(size * 2, std::memory_order_release);
  state_.notify_one();
}

uint64_t SongKeyer::key() {
  close();
  return keyer_.key();
}

void SongKeyer::follow() {
  for (size_t seen = 0;;) {
    const size_t size = seen / 2;
    if (size > hashed_) {
      keyer_.add(std::span(data_ + hashed_, size - hashed_));
      hashed_ = size;
    }
    // Tested after the hashing, so a close that arrives together with an unseen size still covers
    // it: state 2001 hashes up to byte 1000 and then returns.
    if (seen & 1) return;
    state_.wait(seen, std::memory_order_acquire);
    seen = state_.load(std::memory_order_acquire);
  }
}

void SongKeyer::close() {
  if (!thread_.joinable()) return;
  state_.store(state_.load(std::memory_order_relaxed) | 1, std::memory_order_release);
  state_.notify_one();
  thread_.join();
}

}  // namespace ksrn
