/*
 * Collects song bytes that arrive in pieces and turns them into a stored song. begin() hands out
 * an id, chunk() appends under it, and end() moves the MIME text and bytes out in the form
 * store_upload() takes. One mutex guards the map and the counter, and begin(), chunk() and end()
 * drop idle uploads before doing their own work.
 */
#include "project/uploads.h"

#include <algorithm>

#include "app/command.h"

namespace ksrn {

std::string upload_mime(const std::string& mime) {
  const bool blank = std::all_of(mime.begin(), mime.end(), [](unsigned char c) { return std::isspace(c); });
  const bool unsafe = std::any_of(mime.begin(), mime.end(), [](unsigned char c) {
    return c == '"' || c == '\\' || c == ',' || c < 0x20 || c == 0x7F;
  });
  return blank || unsafe ? "application/octet-stream" : mime;
}

void Uploads::expire_idle(MonoTime now) {
  std::erase_if(uploads_, [&](const auto& kv) { return now - kv.second.last_touch >= kIdleExpiry; });
}

std::string Uploads::begin(const std::string& mime, uint64_t size) {
  std::lock_guard lock(mu_);
  // The counter only rises, so a late chunk for an ended or expired upload is refused instead of
  // landing in a newer one.
  const std::string id = "u" + std::to_string(++counter_);
  const MonoTime now = clock_.now();
  expire_idle(now);
  PendingUpload up{upload_mime(mime), {}, now, size};
  // The size is only the caller's claim: 1 GiB announced still reserves 64 MiB.
  up.bytes.reserve(static_cast<size_t>(std::min(size, kReserveCap)));
  uploads_[id] = std::move(up);
  return id;
}

Outcome<uint64_t> Uploads::chunk(const std::string& id, std::span<const uint8_t> body) {
  std::lock_guard lock(mu_);
  const MonoTime now = clock_.now();
  expire_idle(now);
  auto it = uploads_.find(id);
  if (it == uploads_.end()) return Fail{"unknown upload " + id};
  const uint64_t held = it->second.bytes.size();
  const uint64_t bound = it->second.announced ? std::min(it->second.announced, kMaxSongBytes) : kMaxSongBytes;
  // The room left is found by subtraction, so the test has no sum that could overflow. With a
  // bound of 100 and 90 held, 10 bytes fit and 11 are refused.
  if (body.size() > bound - std::min(bound, held))
    return Fail{"upload too large: " + std::to_string(held + body.size()) + " bytes of at most " + std::to_string(bound)};
  it->second.bytes.insert(it->second.bytes.end(), body.begin(), body.end());
  it->second.last_touch = now;
  return static_cast<uint64_t>(it->second.bytes.size());
}

Outcome<std::pair<std::string, AudioBytes>> Uploads::end(const std::string& id, uint64_t size) {
  PendingUpload up;
  {
    std::lock_guard lock(mu_);
    expire_idle(clock_.now());
    auto it = uploads_.find(id);
    if (it == uploads_.end()) return Fail{"unknown upload " + id};
    // Moving the upload out keeps the lock short; the checks below, and the freeing of a refused
    // buffer, happen after it is released.
    up = std::move(it->second);
    uploads_.erase(it);
  }
  if (up.bytes.empty()) return Fail{"empty audio payload"};
  if (size != 0 && size != up.bytes.size())
    return Fail{"upload incomplete: got " + std::to_string(up.bytes.size()) + " of " + std::to_string(size)};
  return std::pair{std::move(up.mime), std::move(up.bytes)};
}

void Uploads::abort(const std::string& id) {
  std::lock_guard lock(mu_);
  uploads_.erase(id);
}

Uploads& uploads() {
  static Uploads instance;
  return instance;
}

Outcome<std::string> store_upload(std::string mime, AudioBytes bytes, SharedAudioStore& shared) {
  auto data = std::make_shared<const AudioBytes>(std::move(bytes));
  AudioStoreLock lock(shared);
  if (lock.poisoned()) return Fail{std::string(kAudioStorePoisoned)};
  return insert_audio(lock.store(), std::move(mime), std::move(data));
}

Outcome<AudioBytes> json_body_bytes(const Json& body) {
  if (!body.is_array()) return Fail{"invalid type: " + describe_json_value(body) + ", expected a sequence"};
  AudioBytes out;
  out.reserve(body.size());
  for (const Json& v : body) {
    // The type test comes first, so 1.5 is refused for its kind instead of being converted; -1 and
    // 256 fail the range test. One bad element refuses the whole body.
    if (!(v.is_number_unsigned() || v.is_number_integer()) || v.get<int64_t>() < 0 || v.get<int64_t>() > 255)
      return Fail{"invalid value: " + describe_json_value(v) + ", expected u8"};
    out.push_back(static_cast<uint8_t>(v.get<int64_t>()));
  }
  return out;
}

}  // namespace ksrn
