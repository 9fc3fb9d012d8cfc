/*
 * Replaces a file by renaming a finished temporary file over it; write_atomic runs the steps and
 * the helpers return error text, empty for success. The content is synced before the rename, so
 * the target's name never leads to data still missing from disk. The previous copy is made just
 * before the rename, while the target still holds the old content.
 */
#include "util/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "util/os_error.h"

namespace ksrn {
namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxWriteCall = 2'147'483'646;
constexpr int kRenameAttempts = 12;

// Keeps the target's current content as its previous copy. Best effort: a failure here only means the
// replacement goes on without a fresh previous copy.
void keep_previous_copy(const fs::path& target) {
  struct stat st{};
  // Without a target there is nothing to keep, and an older previous copy stays.
  if (::stat(target.c_str(), &st) != 0) return;
  const fs::path prev = prev_path(target);
  ::unlink(prev.c_str());
  // link does not replace an existing name, hence the unlink first. The link keeps the old content
  // because the rename swaps only the directory entry; copying serves where linking fails.
  if (::link(target.c_str(), prev.c_str()) == 0) return;
  std::error_code ec;
  fs::copy_file(target, prev, fs::copy_options::overwrite_existing, ec);
}

}  // namespace

fs::path prev_path(const fs::path& path) {
  const std::string name = path.filename().string();
  std::string stem = name;
  std::string ext;
  const size_t dot = name.rfind('.');
  // Only the last dot splits: "a.tar.gz" becomes "a.tar.prev.gz".
  if (dot != std::string::npos && dot != 0 && name != "..") {
    stem = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
  return path.parent_path() / (stem + ".prev." + ext);
}

std::string write_all(int fd, std::span<const uint8_t> content) {
  size_t done = 0;
  while (done < content.size()) {
    const size_t want = std::min(content.size() - done, kMaxWriteCall);
    const ssize_t n = ::write(fd, content.data() + done, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error_text(errno);
    }
    // Without this exit, a write that takes nothing would loop forever.
    if (n == 0) return "failed to write whole buffer";
    done += static_cast<size_t>(n);
  }
  return {};
}

std::string flush_to_disk(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return os_error_text(errno);
  }
  return {};
}

void flush_folder(const fs::path& folder) {
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  (void)flush_to_disk(dfd);
  ::close(dfd);
}

WriteStatus write_atomic(const fs::path& path, std::string_view content, bool keep_prev) {
  return write_atomic(path, std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size()), keep_prev);
}

WriteStatus write_atomic(const fs::path& path, std::span<const uint8_t> content, bool keep_prev) {
  // A bare file name is refused too, as it has no parent path.
  if (path.empty() || !path.has_parent_path() || path == path.root_path()) return {"no folder"};
  const fs::path folder = path.parent_path();
  const std::string name = path.has_filename() ? path.filename().string() : "f";
  // Being in the target's folder keeps both names on one file system, which rename requires.
  const fs::path tmp = folder / ("." + name + "." + std::to_string(::getpid()) + ".tmp");

  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return {os_error_text(errno)};
  // The temporary file is left behind on these failures: the next call for this target truncates it.
  if (std::string err = write_all(fd, content); !err.empty()) {
    ::close(fd);
    return {err};
  }
  if (std::string err = flush_to_disk(fd); !err.empty()) {
    ::close(fd);
    return {err};
  }
  // The data is already synced, so an interrupted close counts as done.
  if (::close(fd) != 0 && errno != EINTR) return {os_error_text(errno)};

  if (keep_prev) keep_previous_copy(path);

  // A rename can fail for a moment while another program (a backup or indexing tool) holds the target.
  int last_error = 0;
  for (int i = 0; i < kRenameAttempts; ++i) {
    if (::rename(tmp.c_str(), path.c_str()) == 0) {
      flush_folder(folder);
      return {};
    }
    // Saved at once, since the sleep and the unlink may change errno.
    last_error = errno;
    // Pauses grow from 10 to 175 ms, also after the last attempt.
    std::this_thread::sleep_for(std::chrono::milliseconds(10 + 15 * i));
  }
  ::unlink(tmp.c_str());
  return {os_error_text(last_error)};
}

}  // namespace ksrn
