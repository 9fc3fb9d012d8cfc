#pragma once
// LINK_PROBES: the link tests and discoveries waiting for Resolume's answer to our tempo query. The
// listeners hand every decoded packet to match_link_probe while the link_test flag is set; the flag is
// true exactly while a probe is registered.
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "osc/osc_packet.h"

namespace ksrn {

// The probe we send and the address of a reply (whose first argument must be a number).
inline constexpr const char* kLinkProbeAddress = "/composition/tempocontroller/tempo";

class LinkProbes {
 public:
  // Candidates: IP addresses in their standard text form from which a reply is accepted.
  uint64_t add(std::vector<std::string> candidates);
  std::optional<std::string> echo_from(uint64_t id) const;
  void remove(uint64_t id);
  // A reply from sender_ip fills echoFrom (sender_text, "ip:port") of every waiting probe that lists it.
  void match(const OscPacket& packet, const std::string& sender_ip, const std::string& sender_text, int depth = 0);

 private:
  struct Probe {
    uint64_t id;
    std::vector<std::string> candidates;
    std::optional<std::string> echo_from;
  };
  mutable std::mutex mu_;
  std::vector<Probe> probes_;
  std::atomic<uint64_t> counter_{1};
};

LinkProbes& link_probes();

void match_link_probe(const OscPacket& packet, const sockaddr_in& sender);

}  // namespace ksrn
