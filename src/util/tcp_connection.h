#pragma once
// A blocking TCP connection for the program's small HTTP clients (the pad layout fetch, the backup show
// fetch): connected within a time-out, every read and write bounded by the socket time-outs its owner sets.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace ksrn {

class TcpConnection {
 public:
  TcpConnection() = default;
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Connects to a numeric IPv4 or IPv6 address within the time-out; false with errno telling why (ETIMEDOUT
  // when the time ran out, EINVAL for an address that is not numeric).
  bool connect(const std::string& address, uint16_t port, std::chrono::milliseconds timeout);
  void set_no_delay() const;
  // SO_RCVTIMEO or SO_SNDTIMEO; below a millisecond counts as one (zero would mean no time-out at all).
  void set_timeout(int option, std::chrono::microseconds us) const;
  // False with errno telling why.
  bool send_all(std::string_view bytes) const;
  // Bytes read (0: the peer closed), or -1 on a time-out or an error, with errno telling which.
  ssize_t receive(char* buffer, size_t size) const;

 private:
  int fd_ = -1;
};

}  // namespace ksrn
