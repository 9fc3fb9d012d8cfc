#pragma once
// This program's own firewall helper, run as root by pkexec so that the repair asks for the password once:
//   kestrune --firewall-helper ufw 8080/tcp 7000/udp    ufw allow for each rule, then ufw's status
//   kestrune --firewall-helper firewalld 8080/tcp ...   the ports opened now and permanently
//   kestrune --firewall-helper nft                      the nftables ruleset, read only
// Nothing else is accepted: a rule is a port 1-65535, "/" and "tcp" or "udp", at most two of them, and every
// tool runs from an argument vector.
#include <string>
#include <vector>

namespace ksrn {

inline constexpr const char* kFirewallHelperSwitch = "--firewall-helper";

struct HelperRun {
  int status = 0;   // 0 done, 1 a tool failed (its error in `err`), 2 arguments refused
  std::string out;  // what the caller reads back (ufw's status, the nftables ruleset)
  std::string err;
};

// `args`: what follows the switch.
HelperRun run_firewall_helper(const std::vector<std::string>& args);

// True for "8080/tcp", "7000/udp".
bool is_firewall_rule(const std::string& rule);

}  // namespace ksrn
