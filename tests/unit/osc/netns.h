#pragma once
// A network namespace of the test's own, made with iproute2 and removed again, and a scope that moves the
// calling thread into it. Nothing in such a namespace reaches any other network: its interfaces are a veth
// pair whose two ends both live inside it.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "loopback.h"

namespace ksrn::test {

// Runs `ip` with the arguments (argument vector, no shell); true when it ended with status 0.
inline bool run_ip(std::vector<std::string> args) {
  args.insert(args.begin(), "ip");
  ChildProcess ip(args);
  return ip.started() && ip.wait_exit() == 0;
}

class TestNetns {
 public:
  explicit TestNetns(std::string name) : name_(std::move(name)) { made_ = run_ip({"netns", "add", name_}); }
  ~TestNetns() {
    if (made_) run_ip({"netns", "del", name_});
  }
  TestNetns(const TestNetns&) = delete;
  TestNetns& operator=(const TestNetns&) = delete;

  // False when this machine cannot make namespaces (no iproute2, no privilege): the caller skips.
  bool made() const { return made_; }
  const std::string& name() const { return name_; }
  // `ip -n <name> ...`, inside the namespace.
  bool ip(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-n", name_});
    return run_ip(std::move(args));
  }

 private:
  std::string name_;
  bool made_ = false;
};

// Moves the calling thread into the namespace for the scope's lifetime. Run it on the main thread when the
// code under test reads /proc/self/net, which follows the process's first thread.
class NetnsScope {
 public:
  explicit NetnsScope(const TestNetns& ns) {
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(("/run/netns/" + ns.name()).c_str(), O_RDONLY | O_CLOEXEC);
    entered_ = home_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0) ::close(target);
  }
  ~NetnsScope() {
    if (entered_) (void)::setns(home_, CLONE_NEWNET);
    if (home_ >= 0) ::close(home_);
  }
  NetnsScope(const NetnsScope&) = delete;
  NetnsScope& operator=(const NetnsScope&) = delete;
  bool entered() const { return entered_; }

 private:
  int home_ = -1;
  bool entered_ = false;
};

}  // namespace ksrn::test
