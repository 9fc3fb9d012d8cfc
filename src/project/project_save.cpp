#include "project/project_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "project/audio_refs.h"
#include "util/atomic_write.h"
#include "util/base64.h"
#include "util/os_error.h"

namespace ksrn {
namespace fs = std::filesystem;

namespace {

std::atomic<uint64_t> save_temp_counter{0};  // SAVE_TEMP_COUNTER

constexpr size_t kWriteBuffer = 1 << 20;
constexpr size_t kBase64Piece = 3072;  // encodes to 4096 characters

// Buffered writes to a file descriptor that count every byte; the first failure sticks.
class CountingWriter {
 public:
  explicit CountingWriter(int fd) : fd_(fd) { buf_.reserve(kWriteBuffer); }
  void write(std::string_view s) {
    if (!error_.empty()) return;
    count_ += s.size();
    if (buf_.size() + s.size() > kWriteBuffer) flush();
    if (s.size() >= kWriteBuffer) {
      error_ = write_all(fd_, std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
    } else {
      buf_.append(s);
    }
  }
  void flush() {
    if (!error_.empty() || buf_.empty()) return;
    error_ = write_all(fd_, std::span(reinterpret_cast<const uint8_t*>(buf_.data()), buf_.size()));
    buf_.clear();
  }
  uint64_t count() const { return count_; }
  const std::string& error() const { return error_; }

 private:
  int fd_;
  std::string buf_;
  uint64_t count_ = 0;
  std::string error_;
};

// The document with placeholders replaced; answers the ids written as null.
std::vector<std::string> write_document(CountingWriter& out, std::string_view doc, const AudioSnapshot& snapshot) {
  std::vector<std::string> missing;
  char piece[base64_encoded_size(kBase64Piece) + 4];
  size_t pos = 0;
  for (auto m = next_placeholder(doc, 0); m; m = next_placeholder(doc, m->close)) {
    out.write(doc.substr(pos, m->open - pos));
    pos = m->close;
    auto song = snapshot.find(std::string(m->id));
    if (song == snapshot.end()) {
      out.write("null");
      missing.emplace_back(m->id);
      continue;
    }
    out.write("\"data:");
    out.write(song->second.mime);
    out.write(";base64,");
    const std::span<const uint8_t> bytes(*song->second.data);
    for (size_t at = 0; at < bytes.size(); at += kBase64Piece) {
      const size_t n = base64_encode_to(bytes.subspan(at, std::min(kBase64Piece, bytes.size() - at)), piece);
      out.write(std::string_view(piece, n));
    }
    out.write("\"");
  }
  out.write(doc.substr(pos));
  return missing;
}

struct Written {
  uint64_t bytes = 0;
  std::vector<std::string> missing;
};

// Creates or truncates `file`, writes the document through the buffer, fsyncs and closes it.
Outcome<Written> write_project_file(const fs::path& file, std::string_view doc, const AudioSnapshot& snapshot) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Fail{os_error_text(errno)};
  CountingWriter out(fd);
  Written w;
  w.missing = write_document(out, doc, snapshot);
  out.flush();
  std::string error = out.error();
  if (error.empty()) error = flush_to_disk(fd);
  if (::close(fd) != 0 && error.empty() && errno != EINTR) error = os_error_text(errno);
  if (!error.empty()) return Fail{error};
  w.bytes = out.count();
  return w;
}

Outcome<uint64_t> size_on_disk(const fs::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return Fail{os_error_text(errno)};
  return static_cast<uint64_t>(st.st_size);
}

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

}  // namespace

std::optional<AudioSnapshot> take_audio_snapshot(std::string_view document, SharedAudioStore& shared) {
  AudioSnapshot snapshot;
  AudioStoreLock lock(shared);
  if (lock.poisoned()) return std::nullopt;
  for (const std::string& id : list_audio_refs(document)) {
    if (const StoredAudio* song = find_audio(lock.store(), id)) snapshot[id] = {song->mime, song->data};
  }
  return snapshot;
}

Outcome<SaveResult> save_project_task(const std::string& path_text, std::string_view doc, const AudioSnapshot& snapshot) {
  if (blank(path_text)) return Fail{"empty path"};
  const fs::path path(path_text);
  fs::path folder = path == path.root_path() ? fs::path() : path.parent_path();
  if (folder.empty()) {
    std::error_code ec;
    folder = fs::current_path(ec);
    if (ec) return Fail{"no folder: " + os_error_text(ec.value())};
  }
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return Fail{"folder does not exist: " + folder.string()};
  const std::string name = path.has_filename() ? path.filename().string() : "project.ksrn";
  const fs::path target = path.has_filename() ? path : folder / name;
  const fs::path tmp = folder / ("." + name + "." + std::to_string(::getpid()) + "-" +
                                 std::to_string(save_temp_counter.fetch_add(1)) + ".tmp");

  auto written = write_project_file(tmp, doc, snapshot);
  if (!written.ok()) {
    ::unlink(tmp.c_str());
    return Fail{"write failed: " + written.error()};
  }
  Written w = std::move(written.value());
  auto tmp_size = size_on_disk(tmp);
  if (!tmp_size.ok()) {
    ::unlink(tmp.c_str());
    return Fail{"verify failed: " + tmp_size.error()};
  }
  if (tmp_size.value() != w.bytes) {
    ::unlink(tmp.c_str());
    return Fail{"verify failed: wrote " + std::to_string(tmp_size.value()) + " of " + std::to_string(w.bytes) +
                " bytes (disk full?)"};
  }

  bool direct = false;
  if (::rename(tmp.c_str(), target.c_str()) == 0) {
    flush_folder(folder);
  } else {
    const std::string rename_error = os_error_text(errno);
    direct = true;
    auto again = write_project_file(target, doc, snapshot);
    if (!again.ok())
      return Fail{"write failed: " + again.error() + " (rename: " + rename_error +
                  "); the complete project is kept in " + tmp.string()};
  }
  const std::string kept = direct ? "; the complete project is kept in " + tmp.string() : "";
  auto final_size = size_on_disk(target);
  if (!final_size.ok()) return Fail{"verify failed: " + final_size.error() + kept};
  if (final_size.value() != w.bytes)
    return Fail{"verify failed: file is " + std::to_string(final_size.value()) + " bytes, expected " +
                std::to_string(w.bytes) + kept};
  if (direct) ::unlink(tmp.c_str());
  return SaveResult{w.bytes, std::move(w.missing)};
}

}  // namespace ksrn
