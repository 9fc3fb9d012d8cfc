/*
 * Runs shutdown_sequence against steps that only record their names, and compares the whole record
 * at once. The fake shell's exit joins the same list through the exception it throws, so its place
 * after the last step is checked along with the order of the steps.
 */
#include "app/shutdown.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/fake_shell.h"

namespace ksrn {
namespace {

// Every leave step runs, in order, before the exit; the autosave wait is the caller's.
TEST(ShutdownTest, RunsEveryLeaveStepInOrderThenExits) {
  test::FakeShell shell;
  std::vector<std::string> ran;
  auto step = [&ran](std::string name) { return [&ran, name] { ran.push_back(name); }; };
  const ShutdownSteps steps{step("backup_leave"), step("pad_link_send_bye"),
                            [&ran](double s) { ran.push_back("wait_autosave_idle " + std::to_string(int(s))); },
                            step("web_server_stop"), step("stop_ltc_reader")};
  // Two different waits show that the caller's value reaches the autosave step unchanged. The step
  // lambdas share `ran`, so each round has to start with it empty.
  for (const int wait : {5, 3}) {
    ran.clear();
    try {
      shutdown_sequence(AppHandle(&shell), std::chrono::seconds(wait), steps);
    } catch (const std::runtime_error& e) {
      ran.push_back(e.what());  // the fake shell's exit
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"backup_leave", "pad_link_send_bye",
                                             "wait_autosave_idle " + std::to_string(wait), "web_server_stop",
                                             "stop_ltc_reader", "FakeShell::exit(0)"}));
  }
}

}  // namespace
}  // namespace ksrn
