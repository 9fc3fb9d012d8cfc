// A stand-in program for the shell's own integration tests: the real command table, dispatcher and hosts,
// with `mini_cmd` taking the test's orders from a page instead of relaying them:
//   "burst <threads> <count>"  <threads> threads, started together, each emit <count> numbered events:
//                              "order" {"t":thread,"i":n} to every window, each fourth n instead as
//                              "order-mini" to the mini window only; once all are done, "order-done"
//                              {"threads":..,"count":..} to every window.
//   "ticks <count>"            one thread emits <count> "timecode-tick" {"total_frames":n}, n from 0, with
//                              "tick-mark" {"after":n} right after the middle one, then "ticks-done" null.
//   "ping"                     emits "harness-ping" null to every window (is a page's event stream up yet?).
//   "report <text>"            writes "REPORT <text>" on standard output (how a desktop page talks to a test).
// Usage: ksrn_shell_harness --serve                          browser host on a free loopback port
//        ksrn_shell_harness [--page-script FILE] [PATH...]   desktop host; FILE runs in every page
// The desktop host's module is the one built beside this harness, or the one KSRN_TEST_DESKTOP_MODULE names (a
// bench's copy of an earlier build's module, run by that build's copy of this harness).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.h"
#include "app/window_events.h"
#include "shell/browser/browser_host.h"
#include "shell/desktop_module.h"
#include "shell/exit_signals.h"
#include "util/task_pool.h"
#include "util/thread_name.h"

namespace {

void print_line(const std::string& line) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Emits from several threads at once; every thread's own numbering must reach the pages in its order.
void burst(const ksrn::AppHandle& app, int threads, int count) {
  ksrn::spawn_named("order-burst", [app, threads, count] {
    std::latch go(threads);
    std::vector<std::thread> emitters;
    for (int t = 0; t < threads; ++t)
      emitters.push_back(ksrn::spawn_named("order-emit-" + std::to_string(t), [&go, app, t, count] {
        go.arrive_and_wait();
        for (int i = 0; i < count; ++i) {
          const ksrn::Json payload{{"t", t}, {"i", i}};
          if (i % 4 == 3) app.emit_to("mini", "order-mini", payload);
          else app.emit("order", payload);
        }
      }));
    for (auto& e : emitters) e.join();
    app.emit("order-done", ksrn::Json{{"threads", threads}, {"count", count}});
  }).detach();
}

// Clock ticks in one burst with another event among them: a page may drop ticks that a newer one replaces,
// but never hand one over after an event that was emitted after it.
void ticks(const ksrn::AppHandle& app, int count) {
  ksrn::spawn_named("tick-burst", [app, count] {
    for (int i = 0; i < count; ++i) {
      app.emit("timecode-tick", ksrn::Json{{"total_frames", i}});
      if (i == count / 2) app.emit("tick-mark", ksrn::Json{{"after", i}});
    }
    app.emit("ticks-done", nullptr);
  }).detach();
}

ksrn::CommandTable harness_table() {
  ksrn::CommandTable table = ksrn::build_command_table();
  table.set("mini_cmd", [](const ksrn::Call& call) {
    const auto action = call.arg<std::string>("action");
    std::istringstream words(action);
    std::string verb;
    words >> verb;
    if (verb == "ping") {
      call.app.emit("harness-ping", nullptr);
    } else if (verb == "report") {
      print_line("REPORT " + action.substr(std::min(action.size(), verb.size() + 1)));
    } else if (int threads = 0, count = 0; verb == "burst" && (words >> threads >> count) && threads > 0 && count > 0) {
      burst(call.app, threads, count);
    } else if (int count = 0; verb == "ticks" && (words >> count) && count > 0) {
      ticks(call.app, count);
    } else {
      return ksrn::Answer::fail("unknown harness order: " + action);
    }
    return ksrn::Answer::null();
  });
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  static ksrn::TaskPool pool("async-cmd", 4);
  if (!args.empty() && args[0] == "--serve") {
    ksrn::block_exit_signals();
    static ksrn::Dispatcher dispatcher(harness_table(), pool);
    static ksrn::BrowserHost host(dispatcher, ksrn::app_host_events());
    if (auto error = host.bind(0)) {
      std::fprintf(stderr, "harness: %s\n", error->c_str());
      return 1;
    }
    print_line(host.address());
    host.run();
  }
#ifdef KSRN_DESKTOP_MODULE
  std::string script;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--page-script" && i + 1 < argc) {
      std::ifstream in(argv[++i]);
      script.assign(std::istreambuf_iterator<char>(in), {});
    } else {
      rest.push_back(argv[i]);
    }
  }
  static ksrn::Dispatcher dispatcher(harness_table(), pool);
  const char* module = std::getenv("KSRN_TEST_DESKTOP_MODULE");
  return ksrn::run_desktop_module(module ? module : KSRN_DESKTOP_MODULE, int(rest.size()), rest.data(), dispatcher,
                                  pool, ksrn::app_host_events(), std::move(script));
#else
  std::fputs("harness: built without the desktop host\n", stderr);
  return 1;
#endif
}
