#include "project/project_save.h"

#include <fcntl.h>
#include <signal.h>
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

std::string temporary_name(const std::string& name, pid_t pid, uint64_t n) {
  return "." + name + "." + std::to_string(pid) + "-" + std::to_string(n) + ".tmp";
}

// The process id in a temporary name of this file's saves ("." name "." pid "-" n ".tmp"); 0 for any other.
pid_t temporary_owner(std::string_view entry, const std::string& name) {
  const std::string head = "." + name + ".";
  if (!entry.starts_with(head) || !entry.ends_with(".tmp")) return 0;
  const std::string_view rest = entry.substr(head.size(), entry.size() - head.size() - 4);
  const size_t dash = rest.find('-');
  const auto digits = [](std::string_view d) {
    return !d.empty() && d.size() < 10 && std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (dash == std::string_view::npos || !digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1))) return 0;
  return static_cast<pid_t>(std::stoul(std::string(rest.substr(0, dash))));
}

// A save killed before its rename leaves its temporary file, as large as the project; the next save of the
// same file removes those whose process has ended (a running one may still be writing its own).
void remove_stale_temporaries(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const pid_t owner = temporary_owner(it->path().filename().string(), name);
    if (owner <= 0 || owner == ::getpid()) continue;
    if (::kill(owner, 0) != 0 && errno == ESRCH && it->is_regular_file(ec)) ::unlink(it->path().c_str());
  }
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
  fs::path path(path_text);
  // Paths come from dialogs and the recent list, all absolute; a relative one would land wherever the
  // process happened to be started.
  if (!path.is_absolute()) return Fail{"path is not absolute: " + path_text};
  std::error_code ec;
  // A symbolic link is followed to its file (which need not exist yet), so the project replaces that file
  // and the link stays a link.
  for (int hops = 0; fs::is_symlink(fs::symlink_status(path, ec)); ++hops) {
    if (hops == 40) return Fail{"write failed: " + os_error_text(ELOOP)};
    const fs::path to = fs::read_symlink(path, ec);
    if (ec) return Fail{"write failed: " + os_error_text(ec.value())};
    path = (to.is_absolute() ? to : path.parent_path() / to).lexically_normal();
  }
  const fs::path folder = path == path.root_path() ? path : path.parent_path();
  if (!fs::is_directory(folder, ec)) return Fail{"folder does not exist: " + folder.string()};
  const std::string name = path.has_filename() ? path.filename().string() : "project.ksrn";
  const fs::path target = path.has_filename() ? path : folder / name;
  // The rename would put a regular file in place of a device, a pipe or a folder.
  if (const auto st = fs::symlink_status(target, ec); fs::exists(st) && !fs::is_regular_file(st))
    return Fail{"not a regular file: " + target.string()};
  remove_stale_temporaries(folder, name);
  const fs::path tmp = folder / temporary_name(name, ::getpid(), save_temp_counter.fetch_add(1));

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
