#pragma once
// The seam through which another part of the program announces what the OSC sender sends, with no gap a
// kill could fall into: the send thread hands a batch of datagrams to the kernel in one system call
// (sendmmsg), and when a job of the batch is marked announced, the announcer's datagrams go in the same call,
// after the job's. A SIGKILL lands before that call or after it, never between the message and its
// announcement. The OSC code knows nothing of what the announcement says.
#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ksrn {

// One datagram of a batch (the caller keeps the bytes and the address alive for the call).
struct OutDatagram {
  const void* data = nullptr;
  size_t size = 0;
  const sockaddr* to = nullptr;
  socklen_t to_len = 0;
};

// The send thread's socket: sends datagrams in order in one system call. Answers how many left (at least
// one), or minus the error number of the first that could not. A unit test records the batches instead.
class DatagramSocket {
 public:
  virtual ~DatagramSocket() = default;
  virtual ssize_t send_batch(const OutDatagram* batch, size_t count) = 0;
};

// The announcer's part of a batch: the same bytes to each address.
struct OscCompanion {
  std::string bytes;
  std::vector<sockaddr_storage> to;
};

class OscAnnouncer {
 public:
  virtual ~OscAnnouncer() = default;
  // Taken on the send thread before the announced jobs of a batch record what the announcement must say, and
  // held until the batch has left: nothing else the announcer sends can carry a record before its message left.
  virtual std::unique_lock<std::mutex> hold() = 0;
  // Called under hold(), once the announced jobs ran their `announced` callbacks; an empty `to` adds nothing.
  virtual OscCompanion companion() = 0;
};

// The announcer of the process-wide sender; nullptr (the start) sends announced jobs like any other.
void set_osc_announcer(std::shared_ptr<OscAnnouncer> announcer);
std::shared_ptr<OscAnnouncer> osc_announcer();

}  // namespace ksrn
