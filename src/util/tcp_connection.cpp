/*
 * Wraps one TCP socket: connects with a bounded wait, then sends and receives in blocking mode.
 * connect has to succeed before the other calls, which use fd_ as it stands. The time-outs bound
 * single system calls, so a transfer made of several can last longer in total. The destructor
 * closes the descriptor, also after a failed connect.
 */
#include "util/tcp_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace ksrn {

namespace {

timeval to_timeval(std::chrono::microseconds us) {
  if (us < std::chrono::microseconds(1000)) us = std::chrono::microseconds(1000);
  // 2,500,000 microseconds become 2 seconds and 500,000 microseconds.
  return timeval{static_cast<time_t>(us.count() / 1'000'000), static_cast<suseconds_t>(us.count() % 1'000'000)};
}

}  // namespace

TcpConnection::~TcpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool TcpConnection::connect(const std::string& address, uint16_t port, std::chrono::milliseconds timeout) {
  sockaddr_storage sa{};
  socklen_t len = 0;
  if (auto* v4 = reinterpret_cast<sockaddr_in*>(&sa); ::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    len = sizeof(sockaddr_in);
  } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&sa); ::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    len = sizeof(sockaddr_in6);
  } else {
    errno = EINVAL;
    return false;
  }
  fd_ = ::socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return false;
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), len) != 0) {
    if (errno != EINPROGRESS) return false;
    pollfd p{fd_, POLLOUT, 0};
    int rc;
    do {
      rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (rc < 0 && errno == EINTR);
    // poll leaves errno alone when time runs out, so the reason is set here.
    if (rc == 0) errno = ETIMEDOUT;
    if (rc <= 0) return false;
    int err = 0;
    socklen_t err_len = sizeof err;
    // The socket turns writable when the attempt ends, even in failure; SO_ERROR tells which, for
    // example ECONNREFUSED.
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &err_len) != 0) return false;
    if (err != 0) {
      errno = err;
      return false;
    }
  }
  // Back to blocking mode: otherwise send and recv would return EAGAIN at once instead of waiting
  // for the socket time-outs.
  const int flags = ::fcntl(fd_, F_GETFL);
  return flags >= 0 && ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

void TcpConnection::set_no_delay() const {
  const int one = 1;
  (void)::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void TcpConnection::set_timeout(int option, std::chrono::microseconds us) const {
  const timeval tv = to_timeval(us);
  (void)::setsockopt(fd_, SOL_SOCKET, option, &tv, sizeof tv);
}

bool TcpConnection::send_all(std::string_view bytes) const {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE that could end the process.
    // send may take only part of the bytes, and the loop sends the rest.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

ssize_t TcpConnection::receive(char* buffer, size_t size) const {
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

}  // namespace ksrn
