#pragma once
// Whether the computer's firewall lets phones and OSC senders in, and opening it behind one administrator
// prompt. The macOS application firewall (socketfilterfw, repaired through osascript) is understood where
// its tool is; elsewhere the Linux firewalls of linux_firewall.h. Without any of them the status says
// supported false.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace ksrn {

// An administrator prompt stays open while the user looks for the password; a tool that hangs beyond this
// is given up.
inline constexpr auto kPrivilegePromptLimit = std::chrono::minutes(5);

struct FirewallStatus {
  bool supported = true;
  std::optional<bool> enabled;
  std::optional<bool> block_all;
  std::string app = "unknown";  // "allowed", "blocked" or "unknown"
  std::string app_path;
  Json to_json() const;  // {"supported","enabled","blockAll","app","appPath"}, absent values as null
};

// The first ancestor of the executable (itself included) whose last component ends in ".app", else the
// executable's own path.
std::string app_bundle_path_of(const std::filesystem::path& executable);
std::string app_bundle_path();  // of the running executable; "" when it cannot be found

// Readers of socketfilterfw's answers (already lower-cased where the name says so).
std::optional<bool> parse_global_state(std::string_view lower);
std::optional<bool> parse_block_all(std::string_view lower);
// "allowed", "blocked" or "unknown" from the --getappblocked answer, else from the --listapps listing.
std::string parse_app_firewall_state(std::string_view answer, std::string_view list, std::string_view path);

// The AppleScript that adds and unblocks the application (and turns block-all off when `block_all`)
// with administrator rights, showing `prompt`.
std::string firewall_fix_script(const std::string& tool, const std::string& app_path, bool block_all,
                                const std::string& prompt);

// The status, reused for 8 s unless `force`.
FirewallStatus firewall_status(bool force);

struct FirewallFix {
  std::optional<FirewallStatus> status;
  std::string error;  // "canceled", "cannot find the application path", the tool's error text
};
FirewallFix fix_firewall_task();

}  // namespace ksrn
