#pragma once
// The songs of the open show, held in memory as the whole file bytes under short ids ("a1", "a2", ...).
//
// A buffer is shared and immutable: readers take a reference under the store's lock and read after
// releasing it, so removing an entry never disturbs a save or a transfer still reading it. Identical bytes
// are stored once (the length finds the candidates, the bytes decide). Ids are never reused, not even
// after a prune. The same type with prefix "t" is the private store of one project load.
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/clock.h"

namespace ksrn {

using AudioBytes = std::vector<uint8_t>;
using AudioData = std::shared_ptr<const AudioBytes>;

inline constexpr std::string_view kAudioStorePoisoned = "audio store poisoned";
// The largest song taken in, by upload or from a leading machine.
inline constexpr uint64_t kMaxSongBytes = 2'000'000'000;

// 64-bit FNV-1a of the bytes XOR the length rotated left by 17. "" -> 0xcbf29ce484222325,
// "abc" -> 0xe71fa2190547574b. Identifies a song across the store, the autosave files and backup transfers.
uint64_t content_key(std::span<const uint8_t> bytes);

// The content key of a stored song. Hashing a large song costs more than decoding it, and a project load
// needs no key, so a song that arrives without one gets it worked out on a thread of its own: whoever needs
// the key (the autosave's file name, a backup peer) waits for it.
class SongKey {
 public:
  // Songs of at least this size are hashed on their own thread; a smaller one at once.
  static constexpr size_t kBesideFrom = 1 << 20;

  SongKey(uint64_t known = 0) : known_(known) {}  // NOLINT: a known key is a key
  static SongKey of(AudioData data);
  uint64_t get() const { return later_.valid() ? later_.get() : known_; }

 private:
  uint64_t known_;
  std::shared_future<uint64_t> later_;
};

// 16 lower-case hex digits, zero-padded: how keys, machine ids and show hashes travel.
std::string hex16(uint64_t value);

struct StoredAudio {
  std::string mime;  // as the inserter gave it
  MonoTime inserted;
  AudioData data;
  SongKey key;
};

struct AudioStore {
  explicit AudioStore(char prefix, Clock& clock = system_clock()) : id_prefix(prefix), clock(&clock) {}
  char id_prefix;
  Clock* clock;
  std::unordered_map<std::string, StoredAudio> by_id;
  uint64_t counter = 0;
};

// Adds the song, or answers the id of an identical one already held (which keeps its MIME text).
std::string insert_audio(AudioStore& store, std::string mime, AudioData data, SongKey key);
// The same for a song that came without its key: the key is worked out (SongKey::of) only if the song is new.
std::string insert_audio(AudioStore& store, std::string mime, AudioData data);
std::string store_audio_bytes(AudioStore& store, std::string mime, AudioBytes bytes);
const StoredAudio* find_audio(const AudioStore& store, std::string_view id);
// The newest song with this key and exactly this length (bytes not compared). Waits for keys still being
// worked out: call wait_for_audio_keys first to wait without holding the store's lock.
std::optional<std::string> find_audio_id_by_key(const AudioStore& store, uint64_t key, uint64_t length);
// Removes every entry not named in keep that was inserted 30 s or more ago.
void prune_audio_store(AudioStore& store, const std::vector<std::string>& keep);

// The process-wide store behind its mutex. A failure that escapes while the lock is held marks it
// poisoned; from then on users report kAudioStorePoisoned (or their neutral answer).
class SharedAudioStore {
 public:
  explicit SharedAudioStore(Clock& clock = system_clock()) : store_('a', clock) {}

 private:
  friend class AudioStoreLock;
  std::mutex mu_;
  AudioStore store_;
  bool poisoned_ = false;
};

SharedAudioStore& audio_store();  // AUDIO_STORE

class AudioStoreLock {
 public:
  explicit AudioStoreLock(SharedAudioStore& shared = audio_store());
  ~AudioStoreLock();
  AudioStoreLock(const AudioStoreLock&) = delete;
  AudioStoreLock& operator=(const AudioStoreLock&) = delete;
  bool poisoned() const { return shared_.poisoned_; }
  AudioStore& store() { return shared_.store_; }

 private:
  SharedAudioStore& shared_;
  std::lock_guard<std::mutex> lock_;
  int exceptions_at_entry_;
};

// Returns once the key of every song now held is known.
void wait_for_audio_keys(SharedAudioStore& shared = audio_store());

// Looks a song up and takes a reference to its bytes (nullptr when absent); nullopt when poisoned.
std::optional<AudioData> find_audio_data(std::string_view id, SharedAudioStore& shared = audio_store());

}  // namespace ksrn
