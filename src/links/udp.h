#pragma once
// The loopback UDP sockets of the two sibling links: bound to 127.0.0.1, read with a time-out, written
// without blocking on anything but the kernel.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ksrn {

// An IPv4 socket address in host byte order.
struct UdpAddr {
  uint32_t ip = 0;
  uint16_t port = 0;
  bool operator==(const UdpAddr&) const = default;
  bool is_loopback() const { return (ip >> 24) == 127; }
};

inline constexpr uint32_t kLoopbackIp = 0x7f000001;

// How a link hands a datagram to the network; tests record instead.
using SendTo = std::function<void(const UdpAddr& to, std::string_view bytes)>;

class UdpSocket {
 public:
  UdpSocket() = default;
  ~UdpSocket();
  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Binds 127.0.0.1:port (0: a port the system picks); the system's error text on failure.
  static std::optional<UdpSocket> bind_loopback(uint16_t port, std::string* error);

  uint16_t local_port() const;
  void set_receive_timeout_us(int64_t us) const;  // failures ignored
  void set_receive_buffer(int bytes) const;       // failures ignored

  enum class RecvStatus { Datagram, TimedOut, Error };
  struct Received {
    RecvStatus status = RecvStatus::TimedOut;
    size_t size = 0;  // bytes stored (a longer datagram is cut to the buffer)
    size_t full_size = 0;  // the datagram's own length
    UdpAddr from;
  };
  Received receive(std::span<uint8_t> buffer) const;
  // One datagram; errors are the caller's to ignore.
  bool send_to(const UdpAddr& to, std::string_view bytes) const;

 private:
  explicit UdpSocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace ksrn
