#pragma once
// The link test: send Resolume's tempo query to a target and watch our own listeners for the answer;
// discovery runs the same probe over candidate hosts and ports and reports the first pair that answers.
#include <functional>
#include <string>
#include <vector>

#include "osc/osc_send.h"
#include "osc/route.h"
#include "util/clock.h"
#include "util/json.h"

namespace ksrn {

// What the test needs of the rest of the engine; the program uses link_test_env(), tests their own.
struct LinkTestEnv {
  Clock* clock;
  std::function<OscSendResult(const std::string& host, uint16_t port)> send_probe;
  std::function<uint16_t()> input_port;
  std::function<RouteInfo(std::string_view host)> route;
  std::function<std::optional<NeighborInfo>(std::string_view address)> neighbor;
  std::function<OscTargetErrors(const std::string& key)> target_errors;
  // Every address of a host in its standard text form (an address literal gives itself).
  std::function<std::vector<std::string>(const std::string& host, uint16_t port)> addresses;
};
LinkTestEnv link_test_env();

// {"state","kind","error","echoFrom","listenPort","localTarget","neighbor","route"}
Json run_link_test(const std::string& host, uint16_t port, const LinkTestEnv& env);
// {"host","port","echoFrom"} of the first pair that answered, or null.
Json run_discovery(const std::vector<std::string>& hosts, const std::vector<uint16_t>& ports, const LinkTestEnv& env);

// The addresses of a host: an IPv4 or IPv6 literal as itself, else what the system resolver answers.
std::vector<std::string> host_addresses(const std::string& host, uint16_t port);

}  // namespace ksrn
