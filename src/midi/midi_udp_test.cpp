/*
 * Feeds MIDI bytes received over loopback UDP into the same source filter that real input goes
 * through. start_midi_test_input reads the port and starts a detached thread on
 * midi_udp_test_loop, which receives one datagram at a time, works out its arrival time and passes
 * both to handle_midi_test_datagram. There the datagram is split, and its messages share that one
 * arrival time.
 */
#include "midi/midi_udp_test.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

#include "midi/midi_input.h"
#include "midi/midi_message.h"
#include "util/thread_name.h"

namespace ksrn {

std::optional<uint16_t> parse_test_port(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
    // Checking after each digit keeps v at 65535 or below, so the next step reaches at most 655359
    // and cannot overflow 32 bits.
    if (v > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(v);
}

void start_midi_test_input() {
  const char* value = std::getenv("KSRN_TEST_MIDI_UDP");
  const auto port = value ? parse_test_port(value) : std::nullopt;
  if (!port) return;
  try {
    // The port is captured by value because the detached thread outlives this call.
    spawn_named("midi-udp-test", [p = *port] { midi_udp_test_loop(p); }).detach();
  } catch (const std::system_error&) {
  }
}

void handle_midi_test_datagram(std::span<const uint8_t> data, std::optional<MonoTime> received) {
  const auto dg = parse_midi_test_datagram(data);
  if (!dg) return;
  for (const auto& msg : split_midi_test_bytes(dg->bytes)) filter_midi_source(dg->port, msg, received);
}

std::optional<MonoTime> arrival_from_wall_stamp(const timespec& stamp) {
  // The two clocks have unrelated zero points, so only the age carries over: a stamp 2 ms old
  // becomes the MIDI clock's now minus 2 ms.
  const auto age = std::chrono::system_clock::now().time_since_epoch() -
                   (std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec));
  // A wall clock stepped meanwhile gives no usable age: the message is stamped when it is read.
  if (age < std::chrono::nanoseconds(0) || age > std::chrono::seconds(1)) return std::nullopt;
  return midi_clock().now() - std::chrono::duration_cast<MonoTime::duration>(age);
}

namespace {

// The kernel's receive stamp that SO_TIMESTAMPNS puts beside a datagram, as an instant of the MIDI clock.
std::optional<MonoTime> kernel_arrival(msghdr& header) {
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
    timespec stamp{};
    // Copied out because the control data need not be aligned for a timespec.
    std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
    return arrival_from_wall_stamp(stamp);
  }
  return std::nullopt;
}

}  // namespace

void midi_udp_test_loop(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return;
  }
  // The result is not checked: without stamps kernel_arrival finds nothing and the messages go on
  // with no arrival time.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  uint8_t buf[256];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  for (;;) {
    // The header is rebuilt for each receive because recvmsg overwrites fields such as
    // msg_controllen; a shrunken length would leave no room for the next stamp.
    iovec part{buf, sizeof buf};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &header, 0);
    if (n < 0) {
      // A signal only interrupts the wait; other errors end the loop. An empty datagram gives n ==
      // 0 and simply holds no messages.
      if (errno == EINTR) continue;
      break;
    }
    handle_midi_test_datagram(std::span<const uint8_t>(buf, static_cast<size_t>(n)), kernel_arrival(header));
  }
  ::close(fd);
}

}  // namespace ksrn
