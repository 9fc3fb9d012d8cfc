/*
 * Opens the UDP socket and sends datagrams in batches through sendmmsg. open_udp_batch_socket
 * creates, binds and configures the descriptor, then hands it to a UdpBatchSocket, which closes it
 * on destruction. send_batch rebuilds its header arrays on each call and reports how many
 * datagrams the kernel took.
 */
#include "osc/udp_batch_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "util/os_error.h"

namespace ksrn {
namespace {

constexpr int kSendBufferBytes = 1 << 20;
constexpr size_t kMaxPerCall = 1024;  // the kernel's limit on one sendmmsg call

class UdpBatchSocket final : public DatagramSocket {
 public:
  explicit UdpBatchSocket(int fd) : fd_(fd) {}
  ~UdpBatchSocket() override { ::close(fd_); }
  // A copy would close the same descriptor twice.
  UdpBatchSocket(const UdpBatchSocket&) = delete;
  UdpBatchSocket& operator=(const UdpBatchSocket&) = delete;

  ssize_t send_batch(const OutDatagram* batch, size_t count) override {
    // A larger batch is cut, so the caller has to send the rest: of 1500 datagrams at most 1024 go
    // out in one call.
    count = std::min(count, kMaxPerCall);
    msgs_.assign(count, mmsghdr{});
    // Sized before the loop because each header keeps a pointer into iov_, which must not
    // reallocate afterwards.
    iov_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      iov_[i] = iovec{const_cast<void*>(batch[i].data), batch[i].size};
      msgs_[i].msg_hdr.msg_name = const_cast<sockaddr*>(batch[i].to);
      msgs_[i].msg_hdr.msg_namelen = batch[i].to_len;
      msgs_[i].msg_hdr.msg_iov = &iov_[i];
      msgs_[i].msg_hdr.msg_iovlen = 1;
    }
    const int n = ::sendmmsg(fd_, msgs_.data(), unsigned(count), MSG_NOSIGNAL);
    // Failure comes back as the negated errno; a result below `count` means that only the first n
    // datagrams were sent.
    return n < 0 ? -ssize_t(errno) : n;
  }

 private:
  int fd_;
  std::vector<mmsghdr> msgs_;  // kept between calls: the send thread is the only user
  std::vector<iovec> iov_;
};

}  // namespace

std::shared_ptr<DatagramSocket> open_udp_batch_socket(std::string& error) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    // Saved first, since close() may overwrite errno.
    const int err = errno;
    if (fd >= 0) ::close(fd);
    error = "bind send socket: " + os_error_text(err);
    return nullptr;
  }
  const int on = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes);
  return std::make_shared<UdpBatchSocket>(fd);
}

}  // namespace ksrn
