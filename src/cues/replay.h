#pragma once
// The replay tool's runner: drives the real timing-thread drivers of the cue engine (LTC reader and
// internal clock) on virtual time from script lines, and writes what happens as JSON lines: each report
// the drivers emit, each message the backup gate passes, each install or patch answer.
//
// It takes over process-wide state while it lives: the engine's clock, the Resolume feedback tables'
// clock, the calling thread's gate sink and the installed schedule. One Replay per process, on one thread.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "cues/replay_script.h"
#include "util/clock.h"

namespace ksrn {

struct ReplayOptions {
  bool send = true;                   // queue every gated message to send_osc
  std::optional<std::string> host;    // with send: every message to this host and port instead of its own
  uint16_t port = 0;
};

class Replay {
 public:
  Replay(std::ostream& out, ReplayOptions options);
  ~Replay();
  Replay(const Replay&) = delete;
  Replay& operator=(const Replay&) = delete;

  // One verb: reads its line and acts; an error text for a line it cannot use.
  using Verb = std::function<std::optional<std::string>(const ReplayLine&)>;
  // Adds or replaces a verb (tests and tools with inputs of their own).
  void add_verb(const std::string& name, Verb verb);

  // Runs the script to its end; the first failing line stops it with "line N: <text>".
  std::optional<std::string> run(std::istream& script);
  // Runs one line (sets the virtual clock to the line's time first).
  std::optional<std::string> run_line(const ReplayLine& line);

  // Messages queued to send_osc without a refusal.
  uint64_t queued() const { return queued_; }
  MonoTime now() const { return clock_.now(); }

 private:
  struct Drivers;
  void write(const std::string& json_line);

  std::ostream& out_;
  ReplayOptions options_;
  ManualClock clock_;
  MonoTime start_;
  int64_t at_ms_ = 0;
  uint64_t queued_ = 0;
  std::map<std::string, Verb> verbs_;
  std::unique_ptr<Drivers> drivers_;
};

}  // namespace ksrn
