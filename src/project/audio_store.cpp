#include "project/audio_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

namespace ksrn {

void ContentKeyer::add(std::span<const uint8_t> bytes) {
  uint64_t h = hash_;
  for (const uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ULL;
  }
  hash_ = h;
  length_ += bytes.size();
}

uint64_t ContentKeyer::key() const { return hash_ ^ ((length_ << 17) | (length_ >> 47)); }

uint64_t content_key(std::span<const uint8_t> bytes) {
  ContentKeyer keyer;
  keyer.add(bytes);
  return keyer.key();
}

std::string hex16(uint64_t value) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(value));
  return buf;
}

std::string insert_audio(AudioStore& store, std::string mime, AudioData data, uint64_t key) {
  if (auto k = store.by_key.find(key); k != store.by_key.end()) {
    if (auto e = store.by_id.find(k->second); e != store.by_id.end() && *e->second.data == *data) return k->second;
  }
  const std::string id = store.id_prefix + std::to_string(++store.counter);
  store.by_key[key] = id;
  store.by_id[id] = StoredAudio{std::move(mime), store.clock->now(), std::move(data), key};
  return id;
}

std::string store_audio_bytes(AudioStore& store, std::string mime, AudioBytes bytes) {
  const uint64_t key = content_key(bytes);
  return insert_audio(store, std::move(mime), std::make_shared<const AudioBytes>(std::move(bytes)), key);
}

const StoredAudio* find_audio(const AudioStore& store, std::string_view id) {
  auto it = store.by_id.find(std::string(id));
  return it == store.by_id.end() ? nullptr : &it->second;
}

std::optional<std::string> find_audio_id_by_key(const AudioStore& store, uint64_t key, uint64_t length) {
  auto k = store.by_key.find(key);
  if (k == store.by_key.end()) return std::nullopt;
  auto e = store.by_id.find(k->second);
  if (e == store.by_id.end() || e->second.data->size() != length) return std::nullopt;
  return k->second;
}

void prune_audio_store(AudioStore& store, const std::vector<std::string>& keep) {
  using std::chrono::seconds;
  const MonoTime now = store.clock->now();
  for (auto it = store.by_id.begin(); it != store.by_id.end();) {
    const auto age = now > it->second.inserted ? std::chrono::duration_cast<seconds>(now - it->second.inserted)
                                               : seconds(0);
    const bool kept = std::find(keep.begin(), keep.end(), it->first) != keep.end();
    if (kept || age < seconds(30)) {
      ++it;
      continue;
    }
    if (auto k = store.by_key.find(it->second.key); k != store.by_key.end() && k->second == it->first)
      store.by_key.erase(k);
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
  if (std::uncaught_exceptions() > exceptions_at_entry_) shared_.poisoned_ = true;
}

std::optional<AudioData> find_audio_data(std::string_view id, SharedAudioStore& shared) {
  AudioStoreLock lock(shared);
  if (lock.poisoned()) return std::nullopt;
  const StoredAudio* song = find_audio(lock.store(), id);
  return song ? song->data : nullptr;
}

}  // namespace ksrn
