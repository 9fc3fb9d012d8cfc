/*
 * Carries the backup loop's heartbeats over one UDP socket and lets other threads cut its wait
 * short. The loop blocks in wait, which polls the socket together with an eventfd shared by the
 * whole process. wake_backup_loop writes to that eventfd, so wait returns BeatRequested instead of
 * sitting out its limit. The link owns its descriptor from construction and closes it on
 * destruction.
 */
#include "backup/beat_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>

#include "backup/config.h"
#include "backup/heartbeat.h"

namespace ksrn {
namespace {

// One eventfd for the process: any thread's beat request makes it readable, the loop's wait drains it.
// -1 when it cannot be made; requests are then taken at the start of the loop's next pass, as before.
int wake_fd() {
  static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}

void drain_wake(int fd) {
  // One read returns the whole count and resets it to zero, so several requests made before it
  // collapse into one BeatRequested.
  uint64_t count = 0;
  (void)::read(fd, &count, sizeof count);
}

std::string address_text(const sockaddr_storage& ss) {
  char text[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&ss)->sin_addr, text, sizeof text);
  else if (ss.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_addr, text, sizeof text);
  return text;
}

class UdpBeatLink final : public BeatLink {
 public:
  explicit UdpBeatLink(int fd) : fd_(fd) {}
  ~UdpBeatLink() override { ::close(fd_); }
  UdpBeatLink(const UdpBeatLink&) = delete;
  UdpBeatLink& operator=(const UdpBeatLink&) = delete;

  void send_beat(bool bye) override { send_heartbeat(fd_, bye); }

  Wait wait(nanoseconds limit, Datagram& out) override {
    const int wake = wake_fd();
    std::array<pollfd, 2> fds{pollfd{fd_, POLLIN, 0}, pollfd{wake, POLLIN, 0}};
    // ppoll rejects a negative timeout, so a limit already past becomes 0 and merely polls. 1.5 s
    // splits into 1 second and 500'000'000 ns.
    const auto ns = std::max<int64_t>(0, limit.count());
    const timespec timeout{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    if (::ppoll(fds.data(), wake >= 0 ? 2 : 1, &timeout, nullptr) <= 0) return Wait::Nothing;
    // The wake-up is looked at before the socket. A datagram that arrived together with it stays
    // in the socket's queue for the next wait.
    if (wake >= 0 && (fds[1].revents & POLLIN)) {
      drain_wake(wake);
      return Wait::BeatRequested;
    }
    sockaddr_storage from{};
    socklen_t len = sizeof from;
    // MSG_DONTWAIT keeps the loop from blocking if the datagram poll reported is gone by now. A
    // result of 0 is an empty datagram, not an error.
    const ssize_t n =
        ::recvfrom(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return Wait::Nothing;
    out.bytes.assign(buffer_.data(), size_t(n));
    out.from = address_text(from);
    return Wait::Datagram;
  }

 private:
  int fd_;
  std::array<char, 65536> buffer_{};
};

}  // namespace

std::shared_ptr<BeatLink> beat_link_on(int fd) { return std::make_shared<UdpBeatLink>(fd); }

std::shared_ptr<BeatLink> open_beat_socket() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  // The link takes the descriptor over before anything else can fail, so the early return after a
  // failed bind closes it.
  auto link = beat_link_on(fd);
  // The two reuse options must be set before bind to have an effect on it; without SO_BROADCAST,
  // sends to a broadcast address are refused.
  const int on = 1;
  (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  (void)setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  (void)setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(backup_udp_port());
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return nullptr;
  return link;
}

void wake_backup_loop() {
  const int fd = wake_fd();
  if (fd < 0) return;
  const uint64_t one = 1;
  (void)!::write(fd, &one, sizeof one);
}

}  // namespace ksrn
