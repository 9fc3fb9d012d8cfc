#pragma once
// What the web remote panel polls: is the server up, the addresses, recent clients and the firewall; and
// the reachability test of the remote's port.
#include <cstdint>
#include <optional>
#include <string>

#include "util/json.h"

namespace ksrn {

// {"running","port","ifaces","clients","firewall","key"}: "key" is the access key the panel puts into the
// addresses it shows.
Json web_diag_task();

// "http://<lan>:<port>" when a TCP connection to the port succeeds on the LAN address or on 127.0.0.1
// (1.5 s each); otherwise the error "no TCP connection to port P (server not listening?)".
struct SelftestResult {
  std::optional<std::string> address;
  std::string error;
};
SelftestResult web_selftest_task(uint16_t port);

// A TCP connection to host:port within the time-out; closed at once.
bool tcp_connects(const std::string& host, uint16_t port, std::chrono::milliseconds timeout);

}  // namespace ksrn
