// Process entry: the self-test switch, the project file named on the command line, the command table built
// on its own large-stack thread, then one of the two hosts takes the main thread for good.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/later_launch.h"
#include "app/pending_open_path.h"
#include "app/process_args.h"
#include "app/window_events.h"
#include "cues/selftest.h"
#include "remote/firewall_helper.h"
#include "shell/browser/browser_host.h"
#include "shell/desktop_module.h"
#include "shell/exit_signals.h"
#include "util/thread_name.h"

namespace {

constexpr size_t kContextStack = 8u << 20;

// The command table and its handlers, built once on a thread with an 8 MiB stack.
ksrn::CommandTable build_context() {
  struct Job {
    ksrn::CommandTable table;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        ksrn::set_thread_name("app-context");
        static_cast<Job*>(p)->table = ksrn::build_command_table();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  return std::move(job.table);
}

}  // namespace

int main(int argc, char** argv) {
  // Run as root by pkexec for the firewall repair: nothing else of the program starts.
  if (argc >= 2 && std::string(argv[1]) == ksrn::kFirewallHelperSwitch) {
    const ksrn::HelperRun run = ksrn::run_firewall_helper(std::vector<std::string>(argv + 2, argv + argc));
    std::fwrite(run.out.data(), 1, run.out.size(), stdout);
    if (!run.err.empty()) std::fprintf(stderr, "%s%s", run.err.c_str(), run.err.back() == '\n' ? "" : "\n");
    return run.status;
  }
  const ksrn::ProcessArgs args = ksrn::parse_process_args(std::vector<std::string>(argv, argv + argc));
  // The self-test prints and writes its report, then ends the process at once: no window, no exit handlers.
  if (args.selftest) std::_Exit(ksrn::selftest_main());
  if (args.error) {
    std::fprintf(stderr, "kestrune: %s\n", args.error->c_str());
    return 2;
  }
  if (args.open_path) ksrn::put_pending_open_path(*args.open_path);
  std::signal(SIGPIPE, SIG_IGN);  // a page that goes away mid-answer is a failed write, not the end

  if (args.serve) {
    ksrn::block_exit_signals();  // before any thread starts, so only the signal thread takes them
    static ksrn::TaskPool pool("async-cmd", 4);
    static ksrn::Dispatcher dispatcher(build_context(), pool);
    static ksrn::BrowserHost host(dispatcher, ksrn::app_host_events());
    if (auto error = host.bind(args.serve_port)) {
      std::fprintf(stderr, "kestrune: %s\n", error->c_str());
      return 1;
    }
    std::printf("%s\n", host.address().c_str());
    std::fflush(stdout);
    host.run();
  }
  // Before anything starts: a later launch only hands its file to the running program.
  if (const auto status = ksrn::hand_over_to_running_program(args.open_path, args.not_project)) return *status;
  static ksrn::TaskPool pool("async-cmd", 4);
  static ksrn::Dispatcher dispatcher(build_context(), pool);
  ksrn::HostEvents events = ksrn::app_host_events();
  events.setup = [setup = events.setup](const ksrn::AppHandle& app) {
    setup(app);
    ksrn::listen_for_later_launches(app);
  };
  return ksrn::run_desktop_module(ksrn::desktop_module_beside_program(), argc, argv, dispatcher, pool,
                                  std::move(events));
}
