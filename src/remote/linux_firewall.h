#pragma once
// The Linux stand-in for the firewall check and its repair. Three firewalls are understood, the first one
// found wins: ufw, firewalld, and plain nftables. The state is read without root where the system allows it:
// ufw answers only root, so otherwise its state files tell whether it is on and, when readable, its rules;
// firewalld answers any user over its system service; nftables answers only root. Whatever cannot be read
// stays unknown. The repair asks for the administrator password once: pkexec runs this program's own
// firewall helper (firewall_helper.h), which opens both ports and reads back what only root may read.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "remote/firewall.h"

namespace ksrn {

enum class LinuxFirewall { None, Ufw, Firewalld, Nftables };

// The firewall in charge here (by the tools present), and its name for the helper ("ufw", "firewalld", "nft").
LinuxFirewall detect_linux_firewall();
std::string_view linux_firewall_name(LinuxFirewall firewall);

// ufw's "status" answer: enabled from "Status: active/inactive"; the program counts as allowed when a rule
// allows `web_port`/tcp (unknown while the web remote does not run, port 0).
FirewallStatus parse_ufw_status(std::string_view answer, uint16_t web_port);
// ufw's state files in `dir` (/etc/ufw, KSRN_UFW_DIR): "ENABLED" of ufw.conf, and the rules of user.rules
// when this user may read them (root only, normally).
FirewallStatus ufw_status_from_files(const std::filesystem::path& dir, uint16_t web_port);
// nft's "list ruleset": on when a chain hooks the input; allowed when a rule accepts `web_port`/tcp.
FirewallStatus parse_nft_ruleset(std::string_view ruleset, uint16_t web_port);

// The status of the firewall in charge; supported false when there is none.
FirewallStatus linux_firewall_status(uint16_t web_port);

// The rules the repair opens: the web remote's TCP port and the OSC input's UDP port, those that run.
std::vector<std::string> firewall_rules(uint16_t web_port, uint16_t osc_port);

// Opens both ports behind one administrator prompt and reads the state back.
FirewallFix linux_fix_firewall(uint16_t web_port, uint16_t osc_port);

}  // namespace ksrn
