/*
 * Makes, stores and checks the text key that requests must present. The first call of
 * web_access_key() loads the file or creates it, and the result then stays fixed for the life of
 * the process. Storing goes through a temporary file and a rename, so a reader finds either the
 * old content or the whole new key. Checks compare a candidate with that fixed key without
 * stopping at the first difference.
 */
#include "remote/web_key.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include "util/app_dirs.h"
#include "util/text.h"

namespace ksrn {

namespace {
constexpr size_t kKeyBytes = 16;

// Accepts 32 to 128 characters that pass through a URL query unchanged; a "+", for instance, would
// be decoded to a space and never match.
bool is_key_text(std::string_view text) {
  if (text.size() < 2 * kKeyBytes || text.size() > 128) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'))
      return false;
  return true;
}

bool write_private_file(const std::filesystem::path& file, const std::string& text) {
  std::error_code ec;
  // The error code is ignored here because a missing folder makes the open below fail, which is
  // reported.
  std::filesystem::create_directories(file.parent_path(), ec);
  const std::filesystem::path tmp = file.string() + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);  // an older temporary file may have other bits
  // A short write counts as failure, and the data is flushed before the rename so that the final
  // name isn't given to content still unwritten.
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}
}  // namespace

std::string new_web_key() {
  std::array<unsigned char, kKeyBytes> bytes{};
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted, so the loop continues from got
  // until all 16 are filled.
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::random_device rd;  // getrandom missing (very old kernel): the library's source of randomness
      for (size_t i = got; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(rd());
      break;
    }
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    // Each byte gives two digits, high half first: 0xA7 becomes "a7".
    key.push_back(kHex[b >> 4]);
    key.push_back(kHex[b & 0xF]);
  }
  return key;
}

std::optional<std::string> load_or_create_web_key(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (in) {
    std::stringstream ss;
    ss << in.rdbuf();
    // Trimming lets a key file that ends in a newline still be accepted.
    const std::string text(trim_ascii(ss.str()));
    if (is_key_text(text)) {
      ::chmod(file.c_str(), 0600);  // keep it owner-only even if someone widened it
      return text;
    }
  }
  // Reached when the file is missing, unreadable or holds no valid key. Devices that still use an
  // earlier key are then refused.
  std::string key = new_web_key();
  if (!write_private_file(file, key)) return std::nullopt;
  return key;
}

std::string web_access_key() {
  static std::once_flag once;
  static std::string key;
  // call_once makes concurrent first callers wait for one result; afterwards key is only read, so
  // no lock is needed. A later edit of the file has no effect until the process restarts.
  std::call_once(once, [] {
    std::optional<std::string> stored;
    if (auto dir = app_data_dir()) stored = load_or_create_web_key(*dir / "web-key");
    key = stored ? *stored : new_web_key();
  });
  return key;
}

bool equal_constant_time(std::string_view a, std::string_view b) {
  // Every byte of the longer text is visited, so the time tells nothing about where they differ.
  const size_t n = std::max(a.size(), b.size());
  // Unequal lengths must count as a difference from the start: missing bytes are read as 0 below,
  // so a text with an extra zero byte at its end would otherwise compare equal.
  unsigned diff = a.size() == b.size() ? 0u : 1u;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned>(x ^ y);
  }
  return diff == 0;
}

bool web_key_matches(std::string_view candidate) { return equal_constant_time(candidate, web_access_key()); }

}  // namespace ksrn
