#pragma once
// The content key of a song while its bytes are still being decoded into place. The key's hash is a serial
// chain of one multiply per byte and costs more than the Base64 decode itself, so a large song is hashed on
// a thread of its own that follows the decoder through the buffer; a small one is hashed as it goes.
#include <atomic>
#include <cstdint>
#include <thread>

#include "project/audio_store.h"

namespace ksrn {

class SongKeyer {
 public:
  // Songs whose buffer holds at least this much get their own hashing thread.
  static constexpr size_t kBesideFrom = 1 << 20;

  // Keys the bytes of `data` as they are published. The buffer must stay where it is, with room for
  // `capacity` bytes, until key() has answered or the keyer is gone.
  SongKeyer(const uint8_t* data, size_t capacity);
  ~SongKeyer();
  SongKeyer(const SongKeyer&) = delete;
  SongKeyer& operator=(const SongKeyer&) = delete;

  // The first `size` bytes of the buffer are final.
  void published(size_t size);
  // The key of the published bytes; no more are published after it.
  uint64_t key();

 private:
  void follow();
  void close();

  const uint8_t* data_;
  ContentKeyer keyer_;
  size_t hashed_ = 0;
  // Published size times two, plus one once closed: every change is a new value, so a wait never misses one.
  std::atomic<size_t> state_{0};
  std::thread thread_;
};

}  // namespace ksrn
