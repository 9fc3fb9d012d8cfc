#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "util/os_error.h"
#include "util/thread_name.h"

namespace ksrn {

namespace {

namespace fs = std::filesystem;

// Paths of project files are short; anything near this is not a later launch of ours.
constexpr size_t kMaxRequest = 64 * 1024;
constexpr auto kRequestTimeout = std::chrono::seconds(2);
// Later launches heard at the same time.
constexpr size_t kMaxWaiting = 64;
// How often the listener looks at its stop flag.
constexpr int kPollMs = 200;
constexpr auto kRetryPause = std::chrono::milliseconds(100);
constexpr char kTaken = 'k';

bool socket_address(const fs::path& path, sockaddr_un& addr) {
  const std::string text = path.string();
  addr = {};
  addr.sun_family = AF_UNIX;
  if (text.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, text.data(), text.size());
  return true;
}

std::string too_long(const fs::path& path) { return "the hand-over socket's path is too long: " + path.string(); }

void set_receive_timeout(int fd, std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

// One later launch being heard: its bytes so far, and when it has had its time.
struct Waiting {
  int fd;
  std::string bytes;
  std::chrono::steady_clock::time_point until;
};

enum class ReadState { More, Done, Broken };

// Takes what the socket holds now without waiting: Done at the sender's end of writing, Broken when the
// request is too long or the socket failed.
ReadState read_available(Waiting& w) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(w.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) return ReadState::Done;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? ReadState::More : ReadState::Broken;
    }
    w.bytes.append(buf, static_cast<size_t>(n));
    if (w.bytes.size() > kMaxRequest) return ReadState::Broken;
  }
}

// Each path ends with a NUL byte; a piece without its NUL is a cut request and is dropped.
std::vector<std::string> split_paths(const std::string& bytes) {
  std::vector<std::string> paths;
  size_t from = 0;
  for (size_t nul; (nul = bytes.find('\0', from)) != std::string::npos; from = nul + 1)
    if (nul > from) paths.push_back(bytes.substr(from, nul - from));
  return paths;
}

bool send_all(int fd, const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

InstanceLock::Claim InstanceLock::claim(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path file = folder / kInstanceLockFile;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return {std::nullopt, "cannot open " + file.string() + ": " + os_error_text(errno)};
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {InstanceLock(fd), ""};
  const int err = errno;
  ::close(fd);
  if (err == EWOULDBLOCK) return {std::nullopt, ""};
  return {std::nullopt, "cannot lock " + file.string() + ": " + os_error_text(err)};
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<HandOverListener> HandOverListener::start(const fs::path& socket_path, OnRequest on_request,
                                                          std::string& error) {
  sockaddr_un addr;
  if (!socket_address(socket_path, addr)) {
    error = too_long(socket_path);
    return nullptr;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = "hand-over socket: " + os_error_text(errno);
    return nullptr;
  }
  ::unlink(socket_path.c_str());
  // Reachable by this user only; the peer check in run() refuses other users even so.
  const mode_t old_mask = ::umask(0077);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const int bind_err = errno;
  ::umask(old_mask);
  if (bound != 0 || ::listen(fd, 8) != 0) {
    error = "hand-over socket " + socket_path.string() + ": " + os_error_text(bound != 0 ? bind_err : errno);
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<HandOverListener>(new HandOverListener(fd, socket_path, std::move(on_request)));
}

HandOverListener::HandOverListener(int fd, fs::path path, OnRequest on_request)
    : fd_(fd), path_(std::move(path)), on_request_(std::move(on_request)) {
  thread_ = std::thread([this] { run(); });
}

HandOverListener::~HandOverListener() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
  ::unlink(path_.c_str());
}

// Every later launch is heard at once, each within its own time: one that connects and sends nothing
// delays nobody else, and past kMaxWaiting the one waiting longest makes room.
void HandOverListener::run() {
  set_thread_name("hand-over");
  using SteadyClock = std::chrono::steady_clock;
  std::vector<Waiting> waiting;
  const auto drop = [&](size_t i) {
    ::close(waiting[i].fd);
    waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
  };
  while (!stop_.load()) {
    std::vector<pollfd> polled{{fd_, POLLIN, 0}};
    for (const auto& w : waiting) polled.push_back({w.fd, POLLIN, 0});
    const int ready = ::poll(polled.data(), polled.size(), kPollMs);
    const auto now = SteadyClock::now();
    // Newest first, so that erasing keeps the indices of those not yet looked at.
    for (size_t i = waiting.size(); i-- > 0;) {
      if (ready > 0 && polled[i + 1].revents != 0) {
        const ReadState state = read_available(waiting[i]);
        if (state == ReadState::Done) {
          on_request_(split_paths(waiting[i].bytes));
          send_all(waiting[i].fd, std::string(1, kTaken));
        }
        if (state != ReadState::More) {
          drop(i);
          continue;
        }
      }
      if (now >= waiting[i].until) drop(i);
    }
    if (ready <= 0 || (polled[0].revents & POLLIN) == 0) continue;
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) continue;
    if (!same_user(client)) {
      ::close(client);
      continue;
    }
    if (waiting.size() >= kMaxWaiting) drop(0);
    waiting.push_back({client, {}, now + kRequestTimeout});
  }
  for (const auto& w : waiting) ::close(w.fd);
}

std::optional<std::string> hand_over(const fs::path& socket_path, const std::vector<std::string>& paths,
                                     std::chrono::milliseconds patience) {
  sockaddr_un addr;
  if (!socket_address(socket_path, addr)) return too_long(socket_path);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  int fd = -1;
  for (;;) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "hand-over socket: " + os_error_text(errno);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
    const int err = errno;
    ::close(fd);
    // The running program may not have made its socket yet.
    const bool starting = err == ENOENT || err == ECONNREFUSED;
    if (!starting || std::chrono::steady_clock::now() + kRetryPause > deadline)
      return "cannot reach the running program at " + socket_path.string() + ": " + os_error_text(err);
    std::this_thread::sleep_for(kRetryPause);
  }
  std::string request;
  for (const auto& p : paths) request += p + '\0';
  std::optional<std::string> error;
  if (!send_all(fd, request) || ::shutdown(fd, SHUT_WR) != 0) {
    error = "cannot hand over to the running program: " + os_error_text(errno);
  } else {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    set_receive_timeout(fd, std::max(left, std::chrono::milliseconds(kRequestTimeout)));
    char answer = 0;
    if (::recv(fd, &answer, 1, 0) != 1 || answer != kTaken) error = "the running program did not take the request";
  }
  ::close(fd);
  return error;
}

}  // namespace ksrn
