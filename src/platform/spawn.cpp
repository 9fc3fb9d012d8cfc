/*
 * Starts an external program without waiting for it, leaving a detached thread to collect its exit
 * status so that it does not linger as a zombie. Only a failed start is reported, not how the
 * program ends.
 */
#include "platform/spawn.h"

#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>

#include "util/thread_name.h"

extern char** environ;

namespace ksrn {

std::optional<std::string> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return "no program";
  std::vector<char*> args;
  // These pointers borrow argv's strings, which outlive the spawn call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The program blocks SIGINT/SIGTERM for its own signal thread; the tool must not inherit that.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // Without this flag the mask set above is ignored.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::string(std::strerror(rc));
  spawn_named("tool-wait", [pid] { waitpid(pid, nullptr, 0); }).detach();
  return std::nullopt;
}

}  // namespace ksrn
