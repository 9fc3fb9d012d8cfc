#pragma once
// The OSC sender's UDP socket: bound to every address on an ephemeral port, broadcast allowed, a 1 MiB send
// buffer, batches sent with one sendmmsg call.
#include <memory>
#include <string>

#include "osc/osc_announce.h"

namespace ksrn {

// Null with `error` set ("bind send socket: ...") when the socket cannot be made or bound.
std::shared_ptr<DatagramSocket> open_udp_batch_socket(std::string& error);

}  // namespace ksrn
