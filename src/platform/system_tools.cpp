/*
 * Resolves and runs a fixed set of command-line tools. A tool becomes a path through the override
 * map, then the environment, then the built-in table, and that path goes to run_program. There the
 * child is spawned with its two output streams on pipes, drain collects them until they close or
 * the deadline passes, and only then is the child waited for. The override map is shared between
 * calls; its mutex is held for the lookup or change, not while a tool runs.
 */
#include "platform/system_tools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "util/os_error.h"
#include "util/text.h"

extern char** environ;

namespace ksrn {

namespace {

struct ToolInfo {
  std::string_view name;
  std::string_view default_path;
};

// Where each tool lives on the system the program was designed for; on Linux ufw, firewall-cmd, nft and
// pkexec are the firewall's counterparts. A tool that is missing simply fails to start, which every caller
// treats as "no answer".
constexpr std::array<ToolInfo, 8> kTools{{
    {"socketfilterfw", "/usr/libexec/ApplicationFirewall/socketfilterfw"},
    {"osascript", "/usr/bin/osascript"},
    {"arp", "/usr/sbin/arp"},
    {"scutil", "scutil"},
    {"ufw", "/usr/sbin/ufw"},
    {"pkexec", "/usr/bin/pkexec"},
    {"firewall_cmd", "/usr/bin/firewall-cmd"},
    {"nft", "/usr/sbin/nft"},
}};

// The enum value is the index, so kTools must keep the order of SystemTool: Arp is 2 and yields
// the third row.
const ToolInfo& info(SystemTool tool) { return kTools[static_cast<size_t>(tool)]; }

std::mutex& overrides_mutex() {
  static std::mutex mu;
  return mu;
}
std::map<SystemTool, std::string>& overrides() {
  static std::map<SystemTool, std::string> map;
  return map;
}

// Upper-cases ASCII letters only, whatever the locale, so firewall_cmd gives
// KSRN_TOOL_FIREWALL_CMD.
std::string env_name(SystemTool tool) {
  return "KSRN_TOOL_" + [&] {
    std::string up(info(tool).name);
    for (char& c : up) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return up;
  }();
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  // A directory can pass the X_OK test too, hence the check for a regular file.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Reads both pipes until they close or the deadline passes; answers false on time-out.
bool drain(int out_fd, int err_fd, std::string& out, std::string& err,
           std::optional<std::chrono::steady_clock::time_point> deadline) {
  // Both pipes are polled together: reading one to its end first would stall a child that has
  // filled the other.
  std::array<pollfd, 2> fds{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&out, &err};
  int open = 2;
  char buf[8192];
  while (open > 0) {
    int wait_ms = -1;
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      // Waits at most a second per round, which also keeps the value within int; with 2500 ms left
      // it waits up to 1000 and then looks at the clock again.
      wait_ms = static_cast<int>(std::min<long long>(left.count(), 1000));
    }
    const int n = ::poll(fds.data(), fds.size(), wait_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return true;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      // A hang-up can arrive with bytes still in the pipe, so it leads to a read as well.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // poll skips negative descriptors, so the ended stream no longer wakes the loop.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return true;
}

}  // namespace

std::string_view system_tool_name(SystemTool tool) { return info(tool).name; }

std::string system_tool_path(SystemTool tool) {
  {
    std::lock_guard lock(overrides_mutex());
    auto it = overrides().find(tool);
    if (it != overrides().end()) return it->second;
  }
  // An empty variable counts as unset.
  if (const char* env = std::getenv(env_name(tool).c_str()); env && *env) return env;
  return std::string(info(tool).default_path);
}

void set_system_tool_path(SystemTool tool, std::optional<std::string> path) {
  std::lock_guard lock(overrides_mutex());
  if (path)
    overrides()[tool] = std::move(*path);
  else
    overrides().erase(tool);
}

bool system_tool_available(SystemTool tool) {
  const std::string path = system_tool_path(tool);
  if (path.empty()) return false;
  if (path.find('/') != std::string::npos) return is_executable_file(path);
  const char* search = std::getenv("PATH");
  std::string_view dirs = search ? search : "/usr/bin:/bin";
  while (true) {
    const size_t colon = dirs.find(':');
    const std::string dir(dirs.substr(0, colon));
    if (!dir.empty() && is_executable_file(dir + "/" + path)) return true;
    if (colon == std::string_view::npos) return false;
    dirs.remove_prefix(colon + 1);
  }
}

ToolRun run_program(const std::string& path, const std::vector<std::string>& args,
                    std::optional<std::chrono::milliseconds> time_limit) {
  ToolRun run;
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps stray copies of the write ends out of spawned programs, where they would
  // hold back end-of-file. The dup2 copies on 1 and 2 do not carry the flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    run.error = os_error_text(errno);
    return run;
  }
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    run.error = os_error_text(errno);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

  // The pointers borrow from path and args, which outlive the spawn call.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const bool bare = path.find('/') == std::string::npos;
  const int rc = bare ? ::posix_spawnp(&pid, path.c_str(), &actions, nullptr, argv.data(), environ)
                      : ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  // The parent's write ends must be closed before drain, or the pipes would never report
  // end-of-file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (rc != 0) {
    // posix_spawn returns its error code rather than setting errno.
    run.error = os_error_text(rc);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return run;
  }
  run.started = true;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (time_limit) deadline = std::chrono::steady_clock::now() + *time_limit;
  if (!drain(out_pipe[0], err_pipe[0], run.out, run.err, deadline)) {
    // The child is not yet reaped, so pid still names it; waitpid below then collects it.
    run.timed_out = true;
    ::kill(pid, SIGKILL);
  }
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Exit code 3 gives 3, while an end by signal, SIGKILL included, gives -1.
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

ToolRun run_system_tool(SystemTool tool, const std::vector<std::string>& args,
                        std::optional<std::chrono::milliseconds> time_limit) {
  return run_program(system_tool_path(tool), args, time_limit);
}

}  // namespace ksrn
