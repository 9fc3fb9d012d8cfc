#include "remote/linux_firewall.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/system_tools.h"
#include "remote/firewall_helper.h"
#include "util/file_read.h"
#include "util/text.h"
#include "util/utf8.h"

namespace ksrn {

namespace {

constexpr auto kQueryLimit = std::chrono::seconds(10);
// pkexec ends with 126 when the user dismissed the authentication dialog.
constexpr int kPkexecDismissed = 126;
// firewall-cmd --state ends with 252 when firewalld does not run.
constexpr int kFirewalldNotRunning = 252;

bool mentions(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

std::filesystem::path ufw_dir() {
  const char* env = std::getenv("KSRN_UFW_DIR");
  return env && *env ? env : "/etc/ufw";
}

// ufw's files are a few kilobytes; a rules file beyond this is not read.
constexpr size_t kMaxStateFile = 4u << 20;

std::optional<std::string> read_state_file(const std::filesystem::path& path) {
  FileRead read = read_regular_file(path.string(), kMaxStateFile);
  if (!read.ok || read.data.size() > kMaxStateFile) return std::nullopt;
  return std::move(read.data);
}

std::string web_rule(uint16_t web_port) { return std::to_string(web_port) + "/tcp"; }

// "ENABLED=yes" in ufw.conf, quotes allowed.
std::optional<bool> ufw_conf_enabled(std::string_view conf) {
  for (auto line : split_lines(conf)) {
    line = trim_ascii(line);
    if (line.substr(0, 8) != "ENABLED=") continue;
    std::string value = ascii_lower(trim_ascii(line.substr(8)));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) value = value.substr(1, value.size() - 2);
    if (value == "yes") return true;
    if (value == "no") return false;
  }
  return std::nullopt;
}

// A rule of user.rules as ufw keeps it: "### tuple ### allow tcp 8080 0.0.0.0/0 any 0.0.0.0/0 in"
// (action, protocol, destination port, destination, source port, source, direction).
bool ufw_rules_allow(std::string_view rules, uint16_t web_port) {
  const std::string port = std::to_string(web_port);
  for (auto line : split_lines(rules)) {
    std::istringstream words{std::string(line)};
    std::string hashes, tuple, hashes2, action, proto, dport;
    if (!(words >> hashes >> tuple >> hashes2 >> action >> proto >> dport)) continue;
    if (hashes != "###" || tuple != "tuple" || action != "allow" || dport != port) continue;
    std::string rest, last;
    while (words >> rest) last = rest;
    if ((proto == "tcp" || proto == "any") && last == "in") return true;
  }
  return false;
}

FirewallStatus ufw_status(uint16_t web_port) {
  const ToolRun run = run_system_tool(SystemTool::Ufw, {"status"}, kQueryLimit);
  // ufw answers root only; anyone else is told so, and its state files speak instead.
  if (run.started && mentions(run.out, "Status:")) return parse_ufw_status(utf8_lossy(run.out), web_port);
  return ufw_status_from_files(ufw_dir(), web_port);
}

FirewallStatus firewalld_status(uint16_t web_port) {
  FirewallStatus s;
  const ToolRun state = run_system_tool(SystemTool::FirewallCmd, {"--state"}, kQueryLimit);
  if (state.success() && mentions(state.out, "running")) {
    s.enabled = true;
  } else if (state.started && state.exit_status == kFirewalldNotRunning) {
    s.enabled = false;
  }
  if (s.enabled != true || web_port == 0) return s;
  const ToolRun ports = run_system_tool(SystemTool::FirewallCmd, {"--list-ports"}, kQueryLimit);
  if (!ports.success()) return s;  // not allowed to look: unknown
  std::istringstream words(ports.out);
  s.app = "blocked";
  for (std::string w; words >> w;)
    if (w == web_rule(web_port)) s.app = "allowed";
  return s;
}

FirewallStatus nft_status(uint16_t web_port) {
  const ToolRun run = run_system_tool(SystemTool::Nft, {"list", "ruleset"}, kQueryLimit);
  // Only root may list the ruleset: for anyone else it stays unknown until the repair reads it.
  if (!run.success()) return FirewallStatus{};
  return parse_nft_ruleset(utf8_lossy(run.out), web_port);
}

// What the last repair read with root's rights, for the web port it was read for. A later check by this user
// cannot see the rules again; what it cannot read is taken from here instead of falling back to unknown.
struct ReadAsRoot {
  std::mutex mu;
  std::optional<std::pair<uint16_t, FirewallStatus>> last;
};
ReadAsRoot& read_as_root() {
  static ReadAsRoot memo;
  return memo;
}

void remember_read_as_root(uint16_t web_port, const FirewallStatus& s) {
  std::lock_guard lock(read_as_root().mu);
  read_as_root().last = std::make_pair(web_port, s);
}

FirewallStatus filled_in(FirewallStatus s, uint16_t web_port) {
  std::lock_guard lock(read_as_root().mu);
  const auto& last = read_as_root().last;
  if (!last || last->first != web_port) return s;
  if (!s.enabled) s.enabled = last->second.enabled;
  if (s.enabled == true && s.app == "unknown") s.app = last->second.app;
  return s;
}

std::string helper_program() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

LinuxFirewall detect_linux_firewall() {
  if (system_tool_available(SystemTool::Ufw)) return LinuxFirewall::Ufw;
  if (system_tool_available(SystemTool::FirewallCmd)) return LinuxFirewall::Firewalld;
  if (system_tool_available(SystemTool::Nft)) return LinuxFirewall::Nftables;
  return LinuxFirewall::None;
}

std::string_view linux_firewall_name(LinuxFirewall firewall) {
  switch (firewall) {
    case LinuxFirewall::Ufw: return "ufw";
    case LinuxFirewall::Firewalld: return "firewalld";
    case LinuxFirewall::Nftables: return "nft";
    case LinuxFirewall::None: break;
  }
  return "";
}

FirewallStatus parse_ufw_status(std::string_view answer, uint16_t web_port) {
  FirewallStatus s;
  const std::string lower = ascii_lower(answer);
  if (mentions(lower, "status: active"))
    s.enabled = true;
  else if (mentions(lower, "status: inactive"))
    s.enabled = false;
  if (s.enabled != true || web_port == 0) return s;
  s.app = "blocked";
  const std::string rule = web_rule(web_port);
  for (auto line : split_lines(lower)) {
    line = trim_ascii(line);
    // "8080/tcp                   ALLOW       Anywhere"; the port column is matched whole.
    if (line.substr(0, rule.size()) == rule && (line.size() == rule.size() || line[rule.size()] == ' ') &&
        mentions(line, "allow"))
      s.app = "allowed";
  }
  return s;
}

FirewallStatus ufw_status_from_files(const std::filesystem::path& dir, uint16_t web_port) {
  FirewallStatus s;
  if (const auto conf = read_state_file(dir / "ufw.conf")) s.enabled = ufw_conf_enabled(*conf);
  if (s.enabled != true || web_port == 0) return s;
  if (const auto rules = read_state_file(dir / "user.rules")) s.app = ufw_rules_allow(*rules, web_port) ? "allowed" : "blocked";
  return s;
}

FirewallStatus parse_nft_ruleset(std::string_view ruleset, uint16_t web_port) {
  FirewallStatus s;
  bool input_hook = false, accepted = false;
  const std::string dport = "tcp dport " + std::to_string(web_port);
  for (auto line : split_lines(ruleset)) {
    if (mentions(line, "hook input")) input_hook = true;
    const size_t at = line.find(dport);
    // Matched whole: "tcp dport 8080 accept", not "tcp dport 80800 accept".
    if (at != std::string_view::npos && (line.size() == at + dport.size() || line[at + dport.size()] == ' ') &&
        mentions(line, "accept"))
      accepted = true;
  }
  s.enabled = input_hook;
  // Without an accepting rule the chain's policy and other rules decide, which is not read here.
  if (input_hook && web_port != 0 && accepted) s.app = "allowed";
  return s;
}

FirewallStatus linux_firewall_status(uint16_t web_port) {
  switch (detect_linux_firewall()) {
    case LinuxFirewall::Ufw: return filled_in(ufw_status(web_port), web_port);
    case LinuxFirewall::Firewalld: return firewalld_status(web_port);
    case LinuxFirewall::Nftables: return filled_in(nft_status(web_port), web_port);
    case LinuxFirewall::None: break;
  }
  FirewallStatus s;
  s.supported = false;
  return s;
}

std::vector<std::string> firewall_rules(uint16_t web_port, uint16_t osc_port) {
  std::vector<std::string> rules;
  if (web_port) rules.push_back(web_rule(web_port));
  if (osc_port) rules.push_back(std::to_string(osc_port) + "/udp");
  return rules;
}

FirewallFix linux_fix_firewall(uint16_t web_port, uint16_t osc_port) {
  const LinuxFirewall firewall = detect_linux_firewall();
  if (firewall == LinuxFirewall::None) return {std::nullopt, "no supported firewall tool on this computer"};
  const std::vector<std::string> rules = firewall_rules(web_port, osc_port);
  // With neither the web remote nor an OSC input running there is nothing to open.
  if (rules.empty() && firewall != LinuxFirewall::Nftables) return {linux_firewall_status(web_port), ""};
  const std::string helper = helper_program();
  if (helper.empty()) return {std::nullopt, "cannot find the application path"};
  std::vector<std::string> args{helper, kFirewallHelperSwitch, std::string(linux_firewall_name(firewall))};
  if (firewall != LinuxFirewall::Nftables) args.insert(args.end(), rules.begin(), rules.end());
  const ToolRun run = run_system_tool(SystemTool::Pkexec, args, kPrivilegePromptLimit);
  if (!run.started) return {std::nullopt, "pkexec: " + run.error};
  if (run.exit_status == kPkexecDismissed) return {std::nullopt, "canceled"};
  if (!run.success()) return {std::nullopt, std::string(trim_ascii(utf8_lossy(run.err)))};
  if (firewall == LinuxFirewall::Firewalld) return {firewalld_status(web_port), ""};
  if (firewall == LinuxFirewall::Ufw) {
    const FirewallStatus s = parse_ufw_status(utf8_lossy(run.out), web_port);
    remember_read_as_root(web_port, s);
    return {s, ""};
  }
  // nftables rulesets are the administrator's own design: they are read, never changed.
  const FirewallStatus s = parse_nft_ruleset(utf8_lossy(run.out), web_port);
  remember_read_as_root(web_port, s);
  if (s.enabled != true || s.app == "allowed") return {s, ""};
  std::string open;
  for (const auto& r : rules) open += (open.empty() ? "" : " and ") + r;
  return {s, "nftables rules are not changed by Kestrune; accept " + (open.empty() ? std::string("its ports") : open) +
                 " in the input chain"};
}

}  // namespace ksrn
