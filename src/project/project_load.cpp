#include "project/project_load.h"

#include <limits>
#include <unordered_map>

#include "project/audio_refs.h"
#include "util/base64.h"
#include "util/file_read.h"
#include "util/utf8.h"

namespace ksrn {

namespace {
constexpr size_t kNoLimit = std::numeric_limits<size_t>::max() - 1;
}  // namespace

std::optional<std::string> decode_embedded_song(std::string_view content, AudioBytes& bytes) {
  constexpr std::string_view kB64 = ";base64";
  if (content.size() < kMinEmbeddedSong || !content.starts_with("data:")) return std::nullopt;
  const size_t comma = content.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view header = content.substr(5, comma - 5);
  if (!header.ends_with(kB64)) return std::nullopt;
  auto decoded = base64_decode_lenient(content.substr(comma + 1));
  if (!decoded) return std::nullopt;
  bytes = std::move(*decoded);
  while (header.ends_with(kB64)) header.remove_suffix(kB64.size());
  return header.empty() ? std::string("application/octet-stream") : std::string(header);
}

ScannedProject scan_project_text(std::string_view text) {
  ScannedProject out;
  size_t copy = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      ++i;
      continue;
    }
    const size_t open = i;
    bool backslash = false;
    size_t j = open + 1;
    while (j < text.size() && text[j] != '"') {
      if (text[j] == '\\') {
        backslash = true;
        ++j;
      }
      ++j;
    }
    if (j >= text.size()) break;  // no closing quote: the rest stays as it is
    const size_t close = j;
    AudioBytes bytes;
    std::optional<std::string> mime;
    if (!backslash) mime = decode_embedded_song(text.substr(open + 1, close - open - 1), bytes);
    if (mime) {
      std::string id = store_audio_bytes(out.songs, std::move(*mime), std::move(bytes));
      out.pieces.push_back({text.substr(copy, open - copy), std::move(id)});
      copy = close + 1;
    }
    i = close + 1;
  }
  out.pieces.push_back({text.substr(copy), ""});
  return out;
}

Outcome<std::string> adopt_scanned_project(ScannedProject scanned, SharedAudioStore& shared) {
  std::unordered_map<std::string, std::string> ids;
  {
    AudioStoreLock lock(shared);
    if (lock.poisoned()) return Fail{std::string(kAudioStorePoisoned)};
    // In the order the file holds them, so the ids follow the document.
    for (uint64_t n = 1; n <= scanned.songs.counter; ++n) {
      const std::string tid = "t" + std::to_string(n);
      auto it = scanned.songs.by_id.find(tid);
      if (it == scanned.songs.by_id.end()) continue;
      StoredAudio& song = it->second;
      ids[tid] = insert_audio(lock.store(), std::move(song.mime), std::move(song.data), song.key);
    }
  }
  size_t total = 0;
  for (const auto& p : scanned.pieces) total += p.text.size() + (p.song.empty() ? 0 : 32);
  std::string out;
  out.reserve(total);
  for (const auto& p : scanned.pieces) {
    out.append(p.text);
    if (!p.song.empty()) out.append(audio_placeholder(ids.at(p.song)));
  }
  return out;
}

Outcome<std::string> load_project_file(const std::string& path, SharedAudioStore& shared) {
  const FileRead file = read_regular_file(path, kNoLimit);
  if (!file.ok) return Fail{"read failed: " + file.error};
  if (!is_valid_utf8(file.data)) return Fail{"read failed: stream did not contain valid UTF-8"};
  return adopt_scanned_project(scan_project_text(file.data), shared);
}

}  // namespace ksrn
