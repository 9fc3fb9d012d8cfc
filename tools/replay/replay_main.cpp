// ksrn_replay: steps the cue engine through a script on virtual time and shows what it fires.
//
// Usage: ksrn_replay [--no-send] [--send-to HOST:PORT] SCHEDULE.json SCRIPT
//   SCHEDULE.json  a schedule document as ltc_set_schedule takes it, installed at time 0
//   SCRIPT         the script (below); "-" reads standard input
//   --send-to      every fired message goes to HOST:PORT instead of its own destination (output lines still
//                  name its own); queries the installation itself sends still go to the schedule's targets
//   --no-send      print only, send nothing
// Exit status 0 after the whole script, 2 for a usage error or a script line that cannot be used (the text
// "ksrn_replay: line N: ..." on standard error; what ran before it is printed).
//
// Output, one JSON object per line, in the order things happen:
//   {"t":0,"install":12}                                   install / patch answer (or {"t":..,"error":"text"})
//   {"t":40,"to":"127.0.0.1:7000","address":"/a","args":[{"type":"int","value":1}]}   a message the gate passed
//   {"t":40,"event":"ltc-cues","payload":{...}}           a report the driver emitted ("clock-cues" likewise)
// Every fired message goes through the real backup gate and send_osc to UDP; before exiting the tool waits
// (up to 3 s) until the sender thread has handed all of them to the network.
//
// Script: one input per line, "<ms> <verb> [token ...]". <ms> is the virtual time in milliseconds since the
// start, never smaller than the line before; the engine's clock and the Resolume feedback tables' clock are
// set to it before the line runs. Tokens are "key=value" settings or bare words; "#" starts a comment.
//   ltc pos=F [speed=S] [precise=P] [jump] [held]   one decoded LTC frame for the LTC reader's driver:
//                      absolute position F (frames, may be fractional), speed, the fitted precise position,
//                      the jump and held flags (held: the same frame again, parks follows instead of a step);
//                      the schedule's mode must be "ltc", else the driver resets as the reader would
//   ltc-resync         the next LTC frame is a resync (first frame after the LTC stopped)
//   ltc-stop pos=F     the LTC stopped at F: follows parked and paused, holds stay down
//   ltc-release        signal lost for good: holds come up, follows pause
//   ltc-timers         the LTC reader's pass over the follow re-send timers
//   clock frame=N [elapsed=X] [jump]   one pass of the running internal clock at whole frame N (X: unrounded
//                      frames, default N); needs a schedule with mode "internal" and its internalFolder
//   clock-stop         the internal clock stopped
//   clock-scrub frame=N   the stopped clock was sought to N: follow clips show it
//   clock-timers       the clock thread's pass over the follow re-send timers
//   takeover           this machine took OSC targets over from a backup peer (the takeover counter the
//                      follows read goes up): the next pass re-seats parked and paused follows' clips and
//                      re-positions running ones
//   resolume ADDRESS [ARG ...]   Resolume says: one feedback message, arguments i:N, f:X, s:TEXT, T, F,
//                      encoded and decoded as a datagram and handed to the feedback tables at this time,
//                      e.g. "120 resolume /composition/layers/1/clips/2/connected i:3"
//   install JSON|FILE  ltc_set_schedule with inline JSON or a file; patch JSON|FILE  ltc_patch_schedule
//   clear              ltc_clear_schedule;   prefire ID ...   sched_prefire
// New inputs are one more entry in Replay's verb table (src/cues/replay.cpp).
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "cues/replay.h"
#include "osc/osc_send.h"

namespace {

int usage(const char* text) {
  std::fprintf(stderr, "ksrn_replay: %s\nusage: ksrn_replay [--no-send] [--send-to HOST:PORT] SCHEDULE.json SCRIPT\n", text);
  return 2;
}

// Datagrams the sender thread has finished with (sent or failed), over every target.
uint64_t datagrams_done() {
  uint64_t n = 0;
  for (const auto& e : ksrn::osc_targets_status_json()) n += e["sent"].get<uint64_t>() + e["errors"].get<uint64_t>();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  ksrn::ReplayOptions options;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--no-send") {
      options.send = false;
    } else if (a == "--send-to" && i + 1 < argc) {
      const std::string target = argv[++i];
      const size_t colon = target.rfind(':');
      unsigned port = 0;
      const char* end = target.data() + target.size();
      if (colon == std::string::npos || std::from_chars(target.data() + colon + 1, end, port).ptr != end ||
          port == 0 || port > 65535)
        return usage(("not HOST:PORT: " + target).c_str());
      options.host = target.substr(0, colon);
      options.port = static_cast<uint16_t>(port);
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      return usage(("unknown option " + a).c_str());
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) return usage("expected a schedule and a script");

  std::ifstream script_file;
  if (files[1] != "-") {
    script_file.open(files[1]);
    if (!script_file) return usage(("cannot read " + files[1]).c_str());
  }
  std::istream& script = files[1] == "-" ? std::cin : script_file;

  ksrn::Replay replay(std::cout, options);
  auto error = replay.run_line(ksrn::ReplayLine{0, 0, "install", {}, files[0]});
  if (!error) error = replay.run(script);
  std::cout.flush();

  // send_osc only queues: let the sender thread finish before the process ends.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (replay.queued() > 0 && datagrams_done() < replay.queued() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));

  if (error) {
    std::fprintf(stderr, "ksrn_replay: %s\n", error->c_str());
    return 2;
  }
  return 0;
}
