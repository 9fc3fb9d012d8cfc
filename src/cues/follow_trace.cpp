#include "cues/follow_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "cues/cue_clock.h"
#include "util/utf8.h"

namespace ksrn {

namespace {

struct TraceSlot {
  std::mutex mu;
  int fd = -1;
  std::atomic<bool> on{false};  // read without the lock on every trace point
  std::optional<MonoTime> first_line;

  void open_from(const std::optional<std::string>& path) {
    if (fd >= 0) ::close(fd);
    fd = -1;
    on.store(false);
    first_line.reset();
    if (!path || path->empty() || !is_valid_utf8(*path)) return;
    // An unopenable file switches the trace off; nothing is reported.
    fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    on.store(fd >= 0);
  }
};

std::optional<std::string> env_path() {
  const char* v = std::getenv("TC_DEBUG_FOLLOW");
  if (!v) return std::nullopt;
  return std::string(v);
}

TraceSlot& slot() {
  static TraceSlot* s = [] {
    auto* t = new TraceSlot;
    t->open_from(env_path());
    return t;
  }();
  return *s;
}

}  // namespace

bool follow_trace_on() { return slot().on.load(std::memory_order_relaxed); }

void follow_trace_line(std::string_view message) {
  TraceSlot& s = slot();
  std::lock_guard lock(s.mu);
  if (s.fd < 0) return;
  const MonoTime now = cue_clock().now();
  if (!s.first_line) s.first_line = now;
  double secs = std::chrono::duration<double>(now - *s.first_line).count();
  if (secs < 0) secs = 0;
  char head[40];
  const int n = std::snprintf(head, sizeof head, "%.4f ", secs);
  std::string line(head, n > 0 ? static_cast<size_t>(n) : 0);
  line.append(message);
  line.push_back('\n');
  // One write per line, so lines of the two timing threads never interleave; errors lose the line.
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t w = ::write(s.fd, line.data() + done, line.size() - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
}

void reopen_follow_trace(const std::optional<std::string>& env_value) {
  TraceSlot& s = slot();
  std::lock_guard lock(s.mu);
  s.open_from(env_value);
}

}  // namespace ksrn
