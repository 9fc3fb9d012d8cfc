#pragma once
// Calls OSC commands the way the dispatcher does, with a recording shell behind the application handle.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/command_call.h"
#include "support/fake_shell.h"

namespace ksrn::test {

inline Answer invoke(FakeShell& shell, const std::string& name, Json args = Json::object()) {
  return call_command(name, std::move(args), AppHandle(&shell));
}

// The events of that name once there are at least n of them (or what arrived within the time-out).
inline std::vector<EmittedEvent> wait_events(const FakeShell& shell, const std::string& name, size_t n,
                                             int timeout_ms = 3000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  auto events = shell.events_named(name);
  while (events.size() < n && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    events = shell.events_named(name);
  }
  return events;
}

inline std::string source_dir() {
  const char* dir = std::getenv("KSRN_SOURCE_DIR");
  return dir ? dir : ".";
}

// argv of the npm-osc peer (tests/fixtures/osc/osc-peer.cjs) with node_modules on the module path.
inline std::vector<std::string> node_peer(std::vector<std::string> args) {
  std::vector<std::string> argv{"env", "NODE_PATH=" + source_dir() + "/frontend/node_modules", "node",
                                source_dir() + "/tests/fixtures/osc/osc-peer.cjs"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace ksrn::test
