#pragma once
// Starting the system's command-line tools. Always an argument vector, never a shell, so no outside text
// can change what runs. Each tool's path is a setting: the default is where the tool lives, an environment
// variable KSRN_TOOL_<NAME> (SOCKETFILTERFW, OSASCRIPT, ARP, SCUTIL, UFW, PKEXEC,
// FIREWALL_CMD, NFT)
// overrides it, and tests point it at fixture scripts that print what the real tool prints.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ksrn {

enum class SystemTool { Socketfilterfw, Osascript, Arp, Scutil, Ufw, Pkexec, FirewallCmd, Nft };

// The name used in the environment override and in messages ("pkexec").
std::string_view system_tool_name(SystemTool tool);

// The path in force: a value set with set_system_tool_path, else KSRN_TOOL_<NAME>, else the default.
// A bare name (no "/") is looked up on the search path when started.
std::string system_tool_path(SystemTool tool);

// Overrides (or, with nullopt, forgets the override of) a tool's path for this process.
void set_system_tool_path(SystemTool tool, std::optional<std::string> path);

// Whether the tool can be started: a bare name found on the search path, or an executable file.
bool system_tool_available(SystemTool tool);

struct ToolRun {
  bool started = false;     // false: the process could not be started (`error` says why)
  std::string error;        // "No such file or directory (os error 2)"
  int exit_status = -1;     // the exit code; -1 when it ended through a signal or was killed
  bool timed_out = false;   // killed because it ran past the time limit
  std::string out;          // standard output as bytes
  std::string err;          // standard error as bytes
  bool success() const { return started && exit_status == 0 && !timed_out; }
};

// Runs `path` with `args` (argv[0] is the path), standard input from /dev/null, and waits for it while
// collecting both output streams. With a time limit the process is killed once it has run that long.
ToolRun run_program(const std::string& path, const std::vector<std::string>& args,
                    std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

// run_program with the tool's path in force.
ToolRun run_system_tool(SystemTool tool, const std::vector<std::string>& args,
                        std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

}  // namespace ksrn
