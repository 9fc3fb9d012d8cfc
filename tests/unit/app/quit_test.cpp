/*
 * Follows a quit request through the handshake with the interface. A request emits quit-requested
 * and starts a watchdog, which sleeps three seconds on the clock and then asks the user, unless
 * quit_ack() came in between. Answer 0 shuts down, answer 1 keeps the program running. The tests
 * hold the watchdog bodies back, so they decide what happens before the wait ends.
 */
#include "app/quit.h"

#include <gtest/gtest.h>

#include "app/ui_strings.h"
#include "support/fake_shell.h"

namespace ksrn {
namespace {

// The handshake with virtual time; watchdog bodies are collected and run when the test says.
class QuitTest : public ::testing::Test {
 protected:
  test::FakeShell shell;
  ManualClock clock;
  std::vector<std::function<void()>> watchdogs;
  std::vector<std::chrono::seconds> shutdowns;
  // Declared after the clock and the two lists, which it uses: members are built in this order.
  QuitHandshake quit{clock, [this](const AppHandle&, std::chrono::seconds wait) { shutdowns.push_back(wait); },
                     [this](std::function<void()> body) { watchdogs.push_back(std::move(body)); }};
  AppHandle app{&shell};

  void run_watchdogs() {
    // Moved out first, so a watchdog started by a running body joins the new list instead of
    // changing the one being walked.
    auto bodies = std::move(watchdogs);
    watchdogs.clear();
    for (auto& b : bodies) b();
  }
};

TEST_F(QuitTest, AcknowledgedRequestShowsNoDialog) {
  quit.request_quit(app);
  quit.quit_ack();
  const auto start = clock.now();
  run_watchdogs();
  EXPECT_EQ(clock.now() - start, std::chrono::seconds(3));  // always sleeps the full 3 s
  EXPECT_TRUE(shell.messages_shown.empty());
  EXPECT_TRUE(shutdowns.empty());
}

TEST_F(QuitTest, TwoRequestsGiveTwoEventsOneWatchdogOneDialogWithDefaults) {
  set_ui_strings({{"native.cancel", "  "}});  // blank: default
  quit.request_quit(app);
  clock.advance(std::chrono::seconds(1));
  quit.request_quit(app);
  EXPECT_EQ(shell.events_named("quit-requested").size(), 2u);
  EXPECT_EQ(shell.events_named("quit-requested")[0].payload, nullptr);
  // The second request, one second later, shares the watchdog that is already pending.
  ASSERT_EQ(watchdogs.size(), 1u);
  shell.message_answers = {0};
  run_watchdogs();
  ASSERT_EQ(shell.messages_shown.size(), 1u);
  const auto& d = shell.messages_shown[0];
  EXPECT_EQ(d.title, "Kestrune");
  EXPECT_EQ(d.message, "The interface is not responding.\n\nQuit the application now? (unsaved changes will be lost)");
  EXPECT_EQ(d.buttons, (std::vector<std::string>{"Quit", "Cancel"}));
  EXPECT_EQ(shutdowns, std::vector<std::chrono::seconds>{std::chrono::seconds(3)});
  // The texts are process-wide, so they are reset for the tests that follow.
  set_ui_strings({});
}

TEST_F(QuitTest, CancelKeepsRunningAndTheNextRequestStartsANewWatchdog) {
  quit.request_quit(app);
  shell.message_answers = {1};
  run_watchdogs();
  EXPECT_TRUE(shutdowns.empty());
  quit.request_quit(app);
  // run_watchdogs emptied the list, so this one belongs to the second request.
  EXPECT_EQ(watchdogs.size(), 1u);
}

TEST_F(QuitTest, EarlyAckDoesNotCoverALaterRequest) {
  // No request is open yet, so this acknowledgement must not be remembered.
  quit.quit_ack();
  quit.request_quit(app);
  shell.message_answers = {1};
  run_watchdogs();
  EXPECT_EQ(shell.messages_shown.size(), 1u);
}

}  // namespace
}  // namespace ksrn
