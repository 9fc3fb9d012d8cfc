/*
 * Owns one IPv4 datagram socket on the loopback address and turns the system's calls into small
 * results. A socket comes from bind_loopback, passes on by move and closes its descriptor when
 * destroyed. Addresses stay in host byte order outside and are swapped only at the system calls.
 */
#include "links/udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "util/os_error.h"

namespace ksrn {

namespace {

sockaddr_in to_sockaddr(const UdpAddr& a) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(a.ip);
  sa.sin_port = htons(a.port);
  return sa;
}

}  // namespace

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

// The moved-from socket is left with -1, so its destructor closes nothing and the descriptor has
// one owner.
UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its stale number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::optional<UdpSocket> UdpSocket::bind_loopback(uint16_t port, std::string* error) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = os_error_text(errno);
    return std::nullopt;
  }
  const sockaddr_in sa = to_sockaddr(UdpAddr{kLoopbackIp, port});
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    // The error text is taken before the close, which may overwrite errno.
    if (error) *error = os_error_text(errno);
    ::close(fd);
    return std::nullopt;
  }
  return UdpSocket(fd);
}

uint16_t UdpSocket::local_port() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // Asking the system is what reveals the port chosen when 0 was bound; 0 here means the query
  // failed.
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

void UdpSocket::set_receive_timeout_us(int64_t us) const {
  if (us < 1) us = 1;  // zero would mean "block for ever"
  timeval tv{};
  // Split because tv_usec must stay below one million: 1,500,000 becomes 1 s and 500,000 us.
  tv.tv_sec = static_cast<time_t>(us / 1'000'000);
  tv.tv_usec = static_cast<suseconds_t>(us % 1'000'000);
  (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void UdpSocket::set_receive_buffer(int bytes) const {
  (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

UdpSocket::Received UdpSocket::receive(std::span<uint8_t> buffer) const {
  Received r;
  sockaddr_in from{};
  socklen_t len = sizeof from;
  // MSG_TRUNC makes the kernel report the datagram's own length even when the buffer holds less.
  const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) {
    // An interrupted wait counts as a time-out, so a signal is not reported as a socket error.
    r.status = (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? RecvStatus::TimedOut : RecvStatus::Error;
    return r;
  }
  r.status = RecvStatus::Datagram;
  r.full_size = static_cast<size_t>(n);
  // A 3000-byte datagram read into 2048 bytes gives size 2048 and full_size 3000, so size < =
  // full_size and a difference marks a cut one. An empty datagram is still a Datagram, with both
  // at 0.
  r.size = std::min(r.full_size, buffer.size());
  if (from.sin_family == AF_INET) r.from = UdpAddr{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
  return r;
}

bool UdpSocket::send_to(const UdpAddr& to, std::string_view bytes) const {
  const sockaddr_in sa = to_sockaddr(to);
  return ::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) >= 0;
}

}  // namespace ksrn
