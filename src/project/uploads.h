#pragma once
// Chunked song uploads: audio_begin opens one under "u<n>", audio_chunk appends raw bytes, audio_end hands
// the buffer to the audio store without copying it. An upload that receives no chunk for 10 minutes
// expires, so a front end that vanished mid-upload does not hold its bytes until the process ends.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "project/audio_store.h"
#include "project/outcome.h"
#include "util/json.h"
#include "util/clock.h"

namespace ksrn {

class Uploads {
 public:
  // The announced size reserves at most this much up front; the buffer still grows past it.
  static constexpr uint64_t kReserveCap = 64ull << 20;
  static constexpr std::chrono::minutes kIdleExpiry{10};

  explicit Uploads(Clock& clock = system_clock()) : clock_(clock) {}

  std::string begin(const std::string& mime, uint64_t size);
  // Refuses a chunk that would take the upload past its announced size or kMaxSongBytes (the upload is
  // left as it was).
  Outcome<uint64_t> chunk(const std::string& id, std::span<const uint8_t> body);
  // Takes the upload out (it is gone whatever follows) and checks it: its MIME text and bytes.
  Outcome<std::pair<std::string, AudioBytes>> end(const std::string& id, uint64_t size);
  void abort(const std::string& id);

 private:
  struct PendingUpload {
    std::string mime;
    AudioBytes bytes;
    MonoTime last_touch;
    uint64_t announced = 0;  // the size audio_begin was given; 0: not given
  };
  void expire_idle(MonoTime now);

  Clock& clock_;
  std::mutex mu_;
  std::unordered_map<std::string, PendingUpload> uploads_;
  uint64_t counter_ = 0;
};

Uploads& uploads();  // UPLOADS

// A MIME text safe to carry into a data URL header: blank, or holding a double quote, backslash, comma or
// control character (which would break the saved JSON or cut the header on reload), becomes
// "application/octet-stream"; anything else, surrounding spaces included, is kept.
std::string upload_mime(const std::string& mime);

// Stores a finished upload: hashes outside the lock, then inserts. The store id or "audio store poisoned".
Outcome<std::string> store_upload(std::string mime, AudioBytes bytes, SharedAudioStore& shared = audio_store());

// An audio_chunk body sent as JSON: an array of integers 0..255; else the reason for "bad body: ".
Outcome<AudioBytes> json_body_bytes(const Json& body);

}  // namespace ksrn
