#include "project/project_load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>

#include "project/audio_refs.h"
#include "util/base64.h"
#include "util/os_error.h"

namespace ksrn {
namespace {

// Strict UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    else return false;
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<uint8_t>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = cp << 6 | (cc & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

Outcome<std::string> read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail{os_error_text(errno)};
  std::string text;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) text.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return Fail{os_error_text(err)};
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!valid_utf8(text)) return Fail{"stream did not contain valid UTF-8"};
  return text;
}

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
  auto text = read_whole_file(path);
  if (!text.ok()) return Fail{"read failed: " + text.error()};
  return adopt_scanned_project(scan_project_text(text.value()), shared);
}

}  // namespace ksrn
