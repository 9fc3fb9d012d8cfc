#pragma once
// The one way OSC leaves the program: send_osc validates and encodes a message and queues it to the
// "osc-send" thread, which owns the sender's UDP socket, resolves hosts off the caller's path and keeps
// per-target statistics. Callers never wait for the network.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osc/osc_arg.h"
#include "util/json.h"

namespace ksrn {

// One element of the sender's queue: a complete encoded packet for host:port (host already trimmed).
struct OscSendJob {
  std::string host;
  std::vector<uint8_t> packet;
  uint16_t port = 0;
  // Set on a message whose leaving the announcer tells (osc_announce.h): it runs on the send thread just
  // before the batch holding the message is sent, to record what the announcement must say.
  std::function<void()> announced;
};

class OscSendChannel;

// The sending end of the sender's queue; copyable, usable from any thread.
class OscSenderHandle {
 public:
  OscSenderHandle() = default;
  explicit OscSenderHandle(std::shared_ptr<OscSendChannel> channel) : channel_(std::move(channel)) {}
  // False when the sender thread no longer takes jobs ("OSC sender stopped").
  bool push(OscSendJob job) const;

 private:
  std::shared_ptr<OscSendChannel> channel_;
};

// Far beyond any real OSC address or host name; a call past them is refused as it is decoded.
inline constexpr size_t kMaxOscAddressBytes = 1024;
inline constexpr size_t kMaxHostBytes = 255;

// The packet size once queued, or a refusal ("empty OSC host", "OSC port 0 is not valid",
// "OSC address must start with '/': <address>", "cannot start OSC sender: ...", "OSC sender stopped").
struct OscSendResult {
  uint64_t bytes = 0;
  std::string error;
  bool ok() const { return error.empty(); }
};

OscSendResult send_osc(std::string_view host, uint16_t port, std::string_view address, const std::vector<OscArg>& args,
                       std::function<void()> announced = {});

struct OscSenderHandleResult {
  std::optional<OscSenderHandle> handle;
  std::string error;  // "bind send socket: ..." or "cannot start OSC sender: ..."
};

// The process-wide sender's queue, starting its socket and thread on first use; a failed start is retried
// by the next call. Packets queued here get the same resolution, retries and statistics as send_osc's.
OscSenderHandleResult osc_sender_handle();

// What the link test reads of one target ("host:port").
struct OscTargetErrors {
  std::optional<std::string> last_error;
  uint64_t errors = 0;
  bool failed_last = false;  // the last failure is newer than the last success
  std::optional<std::string> kind;
};
OscTargetErrors osc_target_errors(const std::string& target_key);

// Answers of osc_targets_status and the middle value of osc_status.
Json osc_targets_status_json();
std::optional<std::string> osc_last_send_error();

}  // namespace ksrn
