/*
 * Keeps songs in a map by short id, each with a content key. An insert first looks for identical
 * bytes and answers the id already held; otherwise the counter makes a new one. Large songs may be
 * hashed on another thread, so reading a key can block. The functions on a plain AudioStore take
 * no lock: for the shared store the caller holds an AudioStoreLock, while wait_for_audio_keys and
 * find_audio_data take it themselves.
 */
#include "project/audio_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

namespace ksrn {

uint64_t content_key(std::span<const uint8_t> bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (const uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ULL;
  }
  const uint64_t length = bytes.size();
  return h ^ ((length << 17) | (length >> 47));
}

SongKey SongKey::of(AudioData data) {
  if (data->size() < kBesideFrom) return content_key(*data);
  SongKey key;
  // Deferred (hashed by the first who asks) only when no thread can be started.
  key.later_ = std::async(std::launch::async | std::launch::deferred, [data = std::move(data)] {
                 // The lambda owns a reference to the bytes, so they survive a removal from the
                 // store while being hashed.
                 return content_key(*data);
               }).share();
  return key;
}

std::string hex16(uint64_t value) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(value));
  return buf;
}

namespace {

std::optional<std::string> find_identical(const AudioStore& store, const AudioData& data) {
  // Pointer and length are compared first, so bytes are read only for songs of equal length.
  for (const auto& [id, song] : store.by_id)
    if (song.data == data || (song.data->size() == data->size() && *song.data == *data)) return id;
  return std::nullopt;
}

std::string add_audio(AudioStore& store, std::string mime, AudioData data, SongKey key) {
  const std::string id = store.id_prefix + std::to_string(++store.counter);
  store.by_id[id] = StoredAudio{std::move(mime), store.clock->now(), std::move(data), std::move(key)};
  return id;
}

// Ids are the prefix and a counter: the larger number is the newer song.
uint64_t id_number(const std::string& id) { return std::stoull(id.substr(1)); }

}  // namespace

std::string insert_audio(AudioStore& store, std::string mime, AudioData data, SongKey key) {
  if (auto held = find_identical(store, data)) return *held;
  return add_audio(store, std::move(mime), std::move(data), std::move(key));
}

std::string insert_audio(AudioStore& store, std::string mime, AudioData data) {
  if (auto held = find_identical(store, data)) return *held;
  SongKey key = SongKey::of(data);
  return add_audio(store, std::move(mime), std::move(data), std::move(key));
}

std::string store_audio_bytes(AudioStore& store, std::string mime, AudioBytes bytes) {
  return insert_audio(store, std::move(mime), std::make_shared<const AudioBytes>(std::move(bytes)));
}

// The pointer is good only until the entry is erased, so use it while holding the lock.
const StoredAudio* find_audio(const AudioStore& store, std::string_view id) {
  auto it = store.by_id.find(std::string(id));
  return it == store.by_id.end() ? nullptr : &it->second;
}

std::optional<std::string> find_audio_id_by_key(const AudioStore& store, uint64_t key, uint64_t length) {
  std::optional<std::string> newest;
  for (const auto& [id, song] : store.by_id) {
    // The length test comes first, so get() blocks only on songs of the wanted length.
    if (song.data->size() != length || song.key.get() != key) continue;
    // The map has no order, and ids compare as numbers: a10 is newer than a9, though it sorts
    // before it as text.
    if (!newest || id_number(id) > id_number(*newest)) newest = id;
  }
  return newest;
}

void prune_audio_store(AudioStore& store, const std::vector<std::string>& keep) {
  using std::chrono::seconds;
  const MonoTime now = store.clock->now();
  for (auto it = store.by_id.begin(); it != store.by_id.end();) {
    // Fractions are cut, so 29.9 s counts as 29 and the song stays.
    const auto age = now > it->second.inserted ? std::chrono::duration_cast<seconds>(now - it->second.inserted)
                                               : seconds(0);
    const bool kept = std::find(keep.begin(), keep.end(), it->first) != keep.end();
    if (kept || age < seconds(30)) {
      ++it;
      continue;
    }
    it = store.by_id.erase(it);
  }
}

SharedAudioStore& audio_store() {
  static SharedAudioStore store;
  return store;
}

AudioStoreLock::AudioStoreLock(SharedAudioStore& shared)
    : shared_(shared), lock_(shared.mu_), exceptions_at_entry_(std::uncaught_exceptions()) {}

AudioStoreLock::~AudioStoreLock() {
  // Comparing with the count at entry keeps a lock taken during unwinding from being blamed for
  // the older exception. This body runs before lock_ is released, so the flag is written under the
  // mutex.
  if (std::uncaught_exceptions() > exceptions_at_entry_) shared_.poisoned_ = true;
}

void wait_for_audio_keys(SharedAudioStore& shared) {
  std::vector<SongKey> keys;
  {
    AudioStoreLock lock(shared);
    if (lock.poisoned()) return;
    // Copies share the pending result, so the waiting below needs no lock.
    for (const auto& [id, song] : lock.store().by_id) keys.push_back(song.key);
  }
  for (const SongKey& key : keys) key.get();
}

std::optional<AudioData> find_audio_data(std::string_view id, SharedAudioStore& shared) {
  AudioStoreLock lock(shared);
  if (lock.poisoned()) return std::nullopt;
  const StoredAudio* song = find_audio(lock.store(), id);
  // An absent id gives an engaged optional holding a null pointer, distinct from nullopt.
  return song ? song->data : nullptr;
}

}  // namespace ksrn
