#include "project/project_load.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>

#include "project/audio_refs.h"
#include "util/base64.h"
#include "util/file_read.h"
#include "util/huge_pages.h"
#include "util/os_error.h"
#include "util/page_fill.h"
#include "util/utf8.h"

namespace ksrn {

namespace {

constexpr size_t kNone = std::string::npos;
constexpr size_t kBlock = 1 << 20;
constexpr size_t kSlice = 1 << 16;  // Base64 decoded in one go: its bytes stay in the cache until appended
// Read at a time when looking ahead for a string's end: small enough to be memory the process already holds.
constexpr size_t kLook = 1 << 17;

// Where the text is read from, by offset: the whole text at once, or a file by blocks.
struct TextSource {
  std::function<size_t(size_t from)> find_quote;  // first '"' at or after `from`, or kNone
  std::function<std::string(size_t begin, size_t end)> read;
};

// The scan as a machine fed consecutive blocks of the text, so that a song spanning many blocks is decoded
// as they pass. Offsets count from the start of the text.
// A song the store already holds is recognised as it is decoded: its bytes are compared with the held ones
// and never stored a second time (the held buffer is taken over), until one differs.
class ProjectScanner {
 public:
  ProjectScanner(ScannedProject& out, const TextSource& source, std::vector<AudioData> held = {})
      : out_(out), source_(source), held_(std::move(held)) {}

  void feed(std::string_view block) {
    size_t i = 0;
    while (i < block.size()) {
      switch (mode_) {
        case Mode::Outside: i = outside(block, i); break;
        case Mode::Prefix: i = prefix(block, i); break;
        case Mode::Header: i = header(block, i); break;
        case Mode::Payload: i = payload(block, i); break;
        case Mode::AfterData: i = after_data(block, i); break;
        case Mode::Plain: i = plain(block, i); break;
      }
    }
    at_ += block.size();
  }

  // The text after the last song (a string without its closing quote stays as it is).
  void finish() { cut(at_, ""); }

 private:
  // Outside a string; in one that may be a song: its first five bytes ("data:"), up to its first comma,
  // its Base64, its padding; in one that is no song.
  enum class Mode { Outside, Prefix, Header, Payload, AfterData, Plain };

  size_t outside(std::string_view b, size_t i) {
    const size_t q = b.find('"', i);
    if (q == kNone) return b.size();
    open_ = at_ + q;
    mode_ = Mode::Prefix;
    return q + 1;
  }

  size_t prefix(std::string_view b, size_t i) {
    constexpr std::string_view kData = "data:";
    for (; i < b.size(); ++i) {
      const size_t k = at_ + i - open_ - 1;
      if (k == kData.size()) {
        mode_ = Mode::Header;
        return i;
      }
      if (b[i] != kData[k]) return to_plain(b, i);
    }
    return i;
  }

  size_t header(std::string_view b, size_t i) {
    const size_t stop = b.find_first_of(",\"\\", i);
    if (stop == kNone) return b.size();
    if (b[stop] != ',') return to_plain(b, stop);
    const size_t comma = at_ + stop;
    const size_t header_begin = open_ + 6;
    header_ = source_.read(header_begin, comma);
    constexpr std::string_view kB64 = ";base64";
    const size_t close = source_.find_quote(comma + 1);
    if (!std::string_view(header_).ends_with(kB64) || close == kNone) return to_plain(b, stop + 1);
    // The Base64 up to the closing quote bounds the song's size (at most two padding characters less).
    forget_song();
    bound_ = (close - comma - 1) / 4 * 3 + 3;
    for (const AudioData& held : held_)
      if (held->size() <= bound_ && held->size() + 5 >= bound_) same_ = held;
    matched_ = 0;
    if (!same_) make_room();
    decoder_ = Base64Decoder();
    mode_ = Mode::Payload;
    return stop + 1;
  }

  // Decoded a slice at a time into a small buffer and appended while its bytes are still in the cache.
  size_t payload(std::string_view b, size_t i) {
    if (slice_.empty()) slice_.resize(kSlice / 4 * 3 + 1);
    while (i < b.size()) {
      const std::string_view text = b.substr(i, kSlice);
      uint8_t* end = slice_.data();
      const size_t taken = decoder_.decode_some(text, end);
      const std::span<const uint8_t> got(slice_.data(), end);
      if (same_ && matched_ + got.size() <= same_->size() &&
          std::memcmp(same_->data() + matched_, got.data(), got.size()) == 0) {
        matched_ += got.size();
      } else {
        if (same_) differs();
        song_.insert(song_.end(), got.begin(), got.end());
      }
      i += taken;
      if (taken < text.size()) break;
    }
    if (i == b.size()) return i;
    if (b[i] == '"') return close_song(i);
    if (b[i] == '=') {
      mode_ = Mode::AfterData;
      return i + 1;
    }
    return to_plain(b, i);
  }

  // The bytes decoded so far and the held song they matched belong to no song.
  void forget_song() {
    fill_.reset();
    song_ = AudioBytes();
    same_ = nullptr;
  }

  // Reserved, not zero-filled (a whole pass over memory the decoder then writes again), and faulted in
  // beside the decoder.
  void make_room() {
    song_.reserve(bound_);
    prefer_huge_pages(song_.data(), song_.capacity());
    fill_ = std::make_unique<PageFill>(song_.data(), song_.capacity());
  }

  // The song is not the held one after all: it gets its own buffer, starting with the bytes that matched.
  void differs() {
    make_room();
    song_.insert(song_.end(), same_->begin(), same_->begin() + std::ptrdiff_t(matched_));
    same_ = nullptr;
  }

  // Only more padding and line breaks may follow the first "=": data after it would be lost on the next
  // save, so such a string stays text.
  size_t after_data(std::string_view b, size_t i) {
    const size_t stop = b.find_first_not_of("= \t\r\n", i);
    if (stop == kNone) return b.size();
    return b[stop] == '"' ? close_song(stop) : to_plain(b, stop);
  }

  size_t plain(std::string_view b, size_t i) {
    if (escaped_) {
      escaped_ = false;
      return i + 1;
    }
    const size_t stop = b.find_first_of("\"\\", i);
    if (stop == kNone) return b.size();
    if (b[stop] == '\\') {
      escaped_ = true;
      return stop + 1;
    }
    mode_ = Mode::Outside;
    return stop + 1;
  }

  // The string is no song: what remains of it is read as any string (from the byte at i).
  size_t to_plain(std::string_view b, size_t i) {
    forget_song();
    mode_ = Mode::Plain;
    return plain(b, i);
  }

  size_t close_song(size_t i) {
    const size_t close = at_ + i;
    mode_ = Mode::Outside;
    if (close - open_ - 1 < kMinEmbeddedSong) {
      forget_song();
      return i + 1;
    }
    if (same_ && matched_ < same_->size()) differs();
    fill_.reset();
    AudioData data = same_ ? std::move(same_) : std::make_shared<const AudioBytes>(std::move(song_));
    std::string_view mime = header_;
    while (mime.ends_with(";base64")) mime.remove_suffix(7);
    // The load's own store keeps no keys: a song gets its key once it joins the show's store as a new one.
    std::string type = mime.empty() ? "application/octet-stream" : std::string(mime);
    const std::string id = insert_audio(out_.songs, std::move(type), std::move(data), SongKey());
    song_ = AudioBytes();
    cut(open_, id);
    copy_ = close + 1;
    return i + 1;
  }

  void cut(size_t end, std::string song) { out_.pieces.push_back({source_.read(copy_, end), std::move(song)}); }

  ScannedProject& out_;
  const TextSource& source_;
  Mode mode_ = Mode::Outside;
  size_t at_ = 0;    // offset of the block being fed
  size_t copy_ = 0;  // start of the text not yet cut into a piece
  size_t open_ = 0;  // opening quote of the current string
  bool escaped_ = false;
  std::string header_;
  AudioBytes song_;
  std::unique_ptr<PageFill> fill_;  // of song_'s memory: goes before it does
  size_t bound_ = 0;  // the current song's size at most
  const std::vector<AudioData> held_;
  AudioData same_;      // the held song the current one has matched so far, if any
  size_t matched_ = 0;  // how much of it
  AudioBytes slice_;
  Base64Decoder decoder_;
};

// Reads at an offset until `len` bytes or the end of the file; the count, or -1 with errno.
ssize_t read_at(int fd, char* buf, size_t len, size_t offset) {
  size_t got = 0;
  while (got < len) {
    const ssize_t n = ::pread(fd, buf + got, len - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// The file as a source. A failed read is noted in `error` (and reads as nothing); the caller checks it.
TextSource file_source(int fd, std::string& error) {
  TextSource s;
  s.find_quote = [fd, &error, look = std::string()](size_t from) mutable {
    look.resize(kLook);
    for (;;) {
      const ssize_t n = read_at(fd, look.data(), look.size(), from);
      if (n < 0 && error.empty()) error = os_error_text(errno);
      if (n <= 0) return kNone;
      if (const void* q = std::memchr(look.data(), '"', size_t(n)))
        return from + size_t(static_cast<const char*>(q) - look.data());
      from += size_t(n);
    }
  };
  s.read = [fd, &error](size_t begin, size_t end) {
    std::string text(end - begin, '\0');
    const ssize_t n = read_at(fd, text.data(), text.size(), begin);
    if (n != ssize_t(text.size()) && error.empty()) error = n < 0 ? os_error_text(errno) : "file changed while read";
    return text;
  };
  return s;
}

}  // namespace

ScannedProject scan_project_text(std::string_view text) {
  TextSource source;
  source.find_quote = [text](size_t from) { return text.find('"', from); };
  source.read = [text](size_t begin, size_t end) { return std::string(text.substr(begin, end - begin)); };
  ScannedProject out;
  ProjectScanner scanner(out, source);
  scanner.feed(text);
  scanner.finish();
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
      ids[tid] = insert_audio(lock.store(), std::move(song.mime), std::move(song.data));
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
  std::string error;
  const int fd = open_regular_file(path, error);
  if (fd < 0) return Fail{"read failed: " + error};
  const TextSource source = file_source(fd, error);
  std::vector<AudioData> held;
  {
    AudioStoreLock lock(shared);
    if (!lock.poisoned())
      for (const auto& [id, song] : lock.store().by_id) held.push_back(song.data);
  }
  ScannedProject scanned;
  ProjectScanner scanner(scanned, source, std::move(held));
  // Each block is checked as UTF-8 before it is scanned; a character cut by the block's end waits for the next.
  std::string block(kBlock, '\0');
  size_t carried = 0;
  size_t offset = 0;
  bool valid = true;
  for (;;) {
    const ssize_t n = read_at(fd, block.data() + carried, block.size() - carried, offset + carried);
    if (n < 0) {
      error = os_error_text(errno);
      break;
    }
    const size_t have = carried + size_t(n);
    const std::string_view bytes(block.data(), have);
    const size_t keep = n == 0 ? 0 : utf8_unfinished_tail(bytes);
    const std::string_view whole = bytes.substr(0, have - keep);
    if (!is_valid_utf8(whole)) {
      valid = false;
      break;
    }
    scanner.feed(whole);
    if (!error.empty() || n == 0) break;
    std::memmove(block.data(), block.data() + whole.size(), keep);
    offset += whole.size();
    carried = keep;
  }
  if (error.empty() && valid) scanner.finish();
  ::close(fd);
  if (!error.empty()) return Fail{"read failed: " + error};
  if (!valid) return Fail{"read failed: stream did not contain valid UTF-8"};
  return adopt_scanned_project(std::move(scanned), shared);
}

}  // namespace ksrn
