/*
 * Finds out whether the computer's firewall admits connections, and opens it on request.
 * firewall_status() answers from a short-lived cache or through check_now(), which asks
 * socketfilterfw where that tool exists and the Linux checks otherwise. fix_firewall_task() makes
 * the same choice, and a status that comes back from the repair goes into the cache. The parse
 * functions work on text alone and turn what they don't recognise into nullopt or "unknown".
 */
#include "remote/firewall.h"

#include <unistd.h>

#include <mutex>
#include <vector>

#include "app/ui_strings.h"
#include "platform/system_tools.h"
#include "remote/linux_firewall.h"
#include "remote/neighbours.h"
#include "remote/web_server.h"
#include "util/text.h"
#include "util/utf8.h"

namespace ksrn {

namespace {

constexpr auto kStatusReuse = std::chrono::seconds(8);
constexpr const char* kPromptKey = "native.firewallPrompt";
constexpr const char* kPromptEnglish =
    "Kestrune wants to allow incoming connections (Web Remote, OSC from other computers) in the macOS Firewall.";
constexpr auto kToolLimit = std::chrono::seconds(10);

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

std::string run_socketfilterfw(const std::vector<std::string>& args) {
  const ToolRun run = run_system_tool(SystemTool::Socketfilterfw, args, kToolLimit);
  if (!run.started) return "";
  // Both streams are joined because the parsers search for phrases wherever the tool printed them.
  // A tool that did not start gives "", which they treat as no answer.
  return utf8_lossy(run.out) + utf8_lossy(run.err);
}

std::string escape_for_applescript(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Closes the single quotes around an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  return out + "'";
}

FirewallStatus macos_status() {
  FirewallStatus s;
  s.app_path = app_bundle_path();
  s.enabled = parse_global_state(ascii_lower(run_socketfilterfw({"--getglobalstate"})));
  // With the firewall off or unreadable the other questions are skipped, so block_all stays null
  // and app stays "unknown".
  if (s.enabled == true) {
    s.block_all = parse_block_all(ascii_lower(run_socketfilterfw({"--getblockall"})));
    s.app = parse_app_firewall_state(run_socketfilterfw({"--getappblocked", s.app_path}), "", s.app_path);
    if (s.app == "unknown") s.app = parse_app_firewall_state("", run_socketfilterfw({"--listapps"}), s.app_path);
  }
  return s;
}

FirewallStatus check_now() {
  if (system_tool_available(SystemTool::Socketfilterfw)) return macos_status();
  FirewallStatus s = linux_firewall_status(web_server_status().port);
  s.app_path = app_bundle_path();
  return s;
}

// The last status and when it was taken, on the steady clock so that setting the system time
// cannot stretch or cut its reuse.
struct StatusCache {
  std::mutex mu;
  std::optional<std::pair<std::chrono::steady_clock::time_point, FirewallStatus>> last;
};
StatusCache& status_cache() {
  static StatusCache cache;
  return cache;
}

FirewallStatus remember_status(FirewallStatus s) {
  auto& cache = status_cache();
  std::lock_guard lock(cache.mu);
  cache.last = std::make_pair(std::chrono::steady_clock::now(), s);
  return s;
}

FirewallFix macos_fix() {
  const std::string app = app_bundle_path();
  if (app.empty()) return {std::nullopt, "cannot find the application path"};
  // Forced, because a reused status could miss a block-all switched on seconds ago and the script
  // would then leave it on. An unknown block_all compares unequal to true, so that setting is left
  // alone.
  const FirewallStatus before = firewall_status(true);
  const std::string script = firewall_fix_script(system_tool_path(SystemTool::Socketfilterfw), app,
                                                 before.block_all == true, ui_string(kPromptKey, kPromptEnglish));
  const ToolRun run = run_system_tool(SystemTool::Osascript, {"-e", script}, kPrivilegePromptLimit);
  if (!run.started) return {std::nullopt, "osascript: " + run.error};
  if (run.success()) return {firewall_status(true), ""};
  const std::string err = utf8_lossy(run.err);
  // -128 is AppleScript's error number for a prompt the user cancelled.
  if (contains(err, "-128")) return {std::nullopt, "canceled"};
  return {std::nullopt, std::string(trim_ascii(err))};
}

}  // namespace

Json FirewallStatus::to_json() const {
  const auto opt = [](const std::optional<bool>& b) { return b ? Json(*b) : Json(nullptr); };
  return Json{{"supported", supported}, {"enabled", opt(enabled)}, {"blockAll", opt(block_all)}, {"app", app},
              {"appPath", app_path}};
}

std::string app_bundle_path_of(const std::filesystem::path& executable) {
  // Climbs from the innermost component: /Applications/X.app/Contents/MacOS/X gives
  // /Applications/X.app after three steps.
  for (std::filesystem::path p = executable; !p.empty(); p = p.parent_path()) {
    const std::string last = p.filename().string();
    if (last != ".." && p.filename().extension() == ".app") return utf8_lossy(p.string());
    // The root is its own parent, so an absolute path without a bundle would loop forever without
    // this stop; a relative one ends by becoming empty.
    if (p == p.parent_path()) break;
  }
  return utf8_lossy(executable.string());
}

std::string app_bundle_path() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  return app_bundle_path_of(std::string(buf, static_cast<size_t>(n)));
}

std::optional<bool> parse_global_state(std::string_view g) {
  // States 1 and 2 both count as on. The number is tried before the words, so a text holding both
  // is decided by its number.
  if (contains(g, "state = 1") || contains(g, "state = 2")) return true;
  if (contains(g, "state = 0")) return false;
  if (contains(g, "disabled")) return false;
  if (contains(g, "enabled")) return true;
  return std::nullopt;
}

std::optional<bool> parse_block_all(std::string_view b) {
  if (b.empty()) return std::nullopt;
  if (contains(b, "block all enabled") || contains(b, "blocking all") || contains(b, "block all state set to enabled"))
    return true;
  if (contains(b, "disabled")) return false;
  return std::nullopt;
}

std::string parse_app_firewall_state(std::string_view answer, std::string_view list, std::string_view path) {
  const std::string a = ascii_lower(answer);
  const bool decide_from_list = contains(a, "not part of") || contains(a, "not found") || trim_ascii(a).empty();
  if (!decide_from_list) {
    // These must come before the plain "block" test: "not blocked" and "unblocked" contain that
    // word and would otherwise be reported as blocked.
    if (contains(a, "not blocked") || contains(a, "unblocked") || contains(a, "permit") || contains(a, "allow"))
      return "allowed";
    if (contains(a, "block")) return "blocked";
  }
  const auto lines = split_lines(list);
  if (lines.empty() || path.empty()) return "unknown";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!contains(lines[i], path)) continue;
    // The verdict may stand on the path's own line or the two after it: a match at index 4
    // searches 4 to 6. If none of them decides, later matches are not tried.
    for (size_t k = i; k < lines.size() && k < i + 3; ++k) {
      const std::string l = ascii_lower(lines[k]);
      if (contains(l, "allow incoming")) return "allowed";
      if (contains(l, "block incoming")) return "blocked";
    }
    return "unknown";
  }
  return "unknown";
}

std::string firewall_fix_script(const std::string& tool, const std::string& app_path, bool block_all,
                                const std::string& prompt) {
  // Quoting goes from the inside out: the path for the shell here, then the whole command for the
  // AppleScript string below. An apostrophe in the path becomes '\'' and then '\\''. The commands
  // are joined by semicolons, so --unblockapp runs even when --add fails.
  const std::string q = shell_quote(app_path);
  std::string command = tool + " --add " + q + " ; " + tool + " --unblockapp " + q;
  if (block_all) command += " ; " + tool + " --setblockall off";
  return "do shell script \"" + escape_for_applescript(command) + "\" with prompt \"" + escape_for_applescript(prompt) +
         "\" with administrator privileges";
}

FirewallStatus firewall_status(bool force) {
  auto& cache = status_cache();
  if (!force) {
    std::lock_guard lock(cache.mu);
    if (cache.last && std::chrono::steady_clock::now() - cache.last->first < kStatusReuse) return cache.last->second;
  }
  // The cache lock is not held while the tools run, which can take seconds. Two callers may
  // therefore check at once, and the one that finishes last sets the cached status.
  return remember_status(check_now());
}

FirewallFix fix_firewall_task() {
  if (system_tool_available(SystemTool::Socketfilterfw)) return macos_fix();
  FirewallFix fix = linux_fix_firewall(web_server_status().port, remote_osc_input_port());
  // What the repair read with root's rights is more than a check without them can see: the panel shows it.
  if (fix.status) {
    fix.status->app_path = app_bundle_path();
    remember_status(*fix.status);
  }
  // A Linux repair can return both, as for an nftables ruleset it leaves unchanged. The status is
  // already cached above, so the caller gets only the error.
  if (!fix.error.empty()) fix.status.reset();
  return fix;
}

}  // namespace ksrn
