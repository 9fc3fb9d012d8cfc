/*
 * Opens and reads regular files, and splits and joins paths as plain text without asking the file
 * system. read_regular_file gets its descriptor from open_regular_file, which checks the type
 * after opening, so the check and the reads concern the same file. Failures come back as a system
 * message in `error`.
 */
#include "util/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "util/os_error.h"

namespace ksrn {

int open_regular_file(const std::string& path, std::string& error) {
  // c_str() ends at the first NUL, so "a\0b" would otherwise open "a".
  if (path.find('\0') != std::string::npos) {
    error = os_error_text(EINVAL);
    return -1;
  }
  // Without O_NONBLOCK, opening a FIFO that has no writer would block here, before the type check
  // can refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = os_error_text(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = os_error_text(errno);
  } else if (S_ISDIR(st.st_mode)) {
    error = os_error_text(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

FileRead read_regular_file(const std::string& path, size_t limit) {
  FileRead r;
  const int fd = open_regular_file(path, r.error);
  if (fd < 0) return r;
  struct stat st {};
  ::fstat(fd, &st);
  char buf[1 << 16];
  r.ok = true;
  // One allocation for the whole file: large files (projects with their songs) are not copied while growing.
  r.data.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), limit) + 1));
  // Stops at limit + 1 bytes: with limit 10, a 25-byte file yields 11.
  while (r.data.size() <= limit) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r = FileRead{false, {}, os_error_text(errno)};
      break;
    }
    if (n == 0) break;
    r.data.append(buf, std::min(static_cast<size_t>(n), limit + 1 - r.data.size()));
  }
  ::close(fd);
  return r;
}

std::string last_path_component(std::string_view path) {
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // "a/b/./" loses its slash, then "/.", and the next round finds "a/b".
    if (path.ends_with("/.")) {
      path.remove_suffix(2);
      continue;
    }
    break;
  }
  const size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last == "." || last == "..") return "";
  return std::string(last);
}

std::string join_path(std::string_view base, std::string_view name) {
  std::string out(base);
  if (!out.ends_with('/')) out += '/';
  out += name;
  return out;
}

}  // namespace ksrn
