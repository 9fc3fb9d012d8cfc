/*
 * Checks the arguments, then runs ufw, firewall-cmd or nft and gathers exit status, output and
 * error text in one HelperRun. The rules are all checked before the first tool starts, so a
 * malformed one leaves the firewall untouched. step() records a failure in the shared run, and its
 * result decides whether a following change is attempted.
 */
#include "remote/firewall_helper.h"

#include <charconv>

#include "platform/system_tools.h"

namespace ksrn {

namespace {

// Each tool gets this long; the helper runs behind a prompt the user has already answered.
constexpr auto kHelperToolLimit = std::chrono::seconds(60);
constexpr size_t kMaxRules = 2;

// Runs one tool; on failure its error text goes to `run.err` and the status to 1.
bool step(HelperRun& run, SystemTool tool, const std::vector<std::string>& args, bool keep_output = false) {
  const ToolRun r = run_system_tool(tool, args, kHelperToolLimit);
  if (keep_output) run.out += r.out;
  if (r.success()) return true;
  run.status = 1;
  // A tool that started is quoted with its error output first; one that did not has only the
  // launch error.
  run.err = std::string(system_tool_name(tool)) + ": " + (r.started ? r.err + r.out : r.error);
  return false;
}

HelperRun refused(const std::string& why) { return HelperRun{2, "", "refused: " + why}; }

}  // namespace

bool is_firewall_rule(const std::string& rule) {
  const size_t slash = rule.find('/');
  // A slash at index 1 to 5 leaves one to five digits, so 99999 still parses and then fails the
  // range test.
  if (slash == std::string::npos || slash == 0 || slash > 5) return false;
  const std::string proto = rule.substr(slash + 1);
  if (proto != "tcp" && proto != "udp") return false;
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(rule.data(), rule.data() + slash, port);
  // Parsing must reach the slash, which refuses "80a/tcp"; "080/tcp" fails on its leading zero.
  return ec == std::errc() && end == rule.data() + slash && rule[0] != '0' && port >= 1 && port <= 65535;
}

HelperRun run_firewall_helper(const std::vector<std::string>& args) {
  if (args.empty()) return refused("no firewall named");
  const std::string& kind = args[0];
  const std::vector<std::string> rules(args.begin() + 1, args.end());
  if (rules.size() > kMaxRules) return refused("too many rules");
  for (const auto& r : rules)
    if (!is_firewall_rule(r)) return refused("not a port rule: " + r);

  HelperRun run;
  if (kind == "ufw") {
    // Rules are applied one by one, so a failure on the second leaves the first in force.
    for (const auto& r : rules)
      if (!step(run, SystemTool::Ufw, {"allow", r})) return run;
    step(run, SystemTool::Ufw, {"status"}, true);
  } else if (kind == "firewalld") {
    std::vector<std::string> ports;
    for (const auto& r : rules) ports.push_back("--add-port=" + r);
    std::vector<std::string> permanent{"--permanent"};
    permanent.insert(permanent.end(), ports.begin(), ports.end());
    // The running firewall is changed first, and the permanent configuration only if that worked.
    // Without rules neither call is made and the status stays 0.
    if (!rules.empty() && step(run, SystemTool::FirewallCmd, ports)) step(run, SystemTool::FirewallCmd, permanent);
  } else if (kind == "nft") {
    if (!rules.empty()) return refused("nftables rules are only read");
    step(run, SystemTool::Nft, {"list", "ruleset"}, true);
  } else {
    return refused("unknown firewall " + kind);
  }
  return run;
}

}  // namespace ksrn
