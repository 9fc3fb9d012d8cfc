/*
 * Drives SignalEnd on a manual clock with its two effects captured: thread bodies land in
 * `bodies`, shutdown calls in `shutdowns`. A test calls request_end, then runs the collected body
 * itself, which lets it place the page's answer before the body starts, or leave it out.
 */
#include "app/signal_end.h"

#include <gtest/gtest.h>

#include "support/fake_shell.h"

namespace ksrn {
namespace {

// The end on virtual time; its thread body is collected and run when the test says.
class SignalEndTest : public ::testing::Test {
 protected:
  test::FakeShell shell;
  ManualClock clock;
  std::vector<std::function<void()>> bodies;
  std::vector<std::pair<std::chrono::seconds, MonoTime>> shutdowns;
  // Declared after the clock and the lists its callbacks use, so it is destroyed before them.
  SignalEnd end{clock, [this](const AppHandle&, std::chrono::seconds wait) { shutdowns.push_back({wait, clock.now()}); },
                [this](std::function<void()> body) { bodies.push_back(std::move(body)); }};
  AppHandle app{&shell};
};

TEST_F(SignalEndTest, ThePageHandsOverItsEditsThenTheShutdownRunsWithoutAQuestion) {
  const MonoTime start = clock.now();
  end.request_end(app);
  end.request_end(app);  // a second signal while ending changes nothing
  ASSERT_EQ(bodies.size(), 1u);
  const auto asked = shell.events_named("session-flush-requested");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].label, "main");
  EXPECT_TRUE(shell.events_named("quit-requested").empty());
  // The answer comes before the body runs, so the body has to find it already noted instead of
  // waiting for it.
  end.session_flushed();
  bodies[0]();
  ASSERT_EQ(shutdowns.size(), 1u);
  EXPECT_EQ(shutdowns[0].first, kSignalAutosaveWait);
  EXPECT_EQ(shutdowns[0].second, start) << "no wait once the page has answered";
  EXPECT_TRUE(shell.messages_shown.empty());
}

TEST_F(SignalEndTest, APageThatNeverAnswersHoldsTheEndBackOnlySoLong) {
  const MonoTime start = clock.now();
  end.request_end(app);
  // The test never advances the clock; the time measured below passes inside the body's own wait.
  bodies.at(0)();
  ASSERT_EQ(shutdowns.size(), 1u);
  EXPECT_GE(shutdowns[0].second - start, kSessionFlushWait);
  // The end may come up to 20 ms late, but never early.
  EXPECT_LT(shutdowns[0].second - start, kSessionFlushWait + milliseconds(20));
}

TEST_F(SignalEndTest, WithoutAMainWindowNothingIsAskedOrAwaited) {
  shell.close_window("main");
  const MonoTime start = clock.now();
  end.request_end(app);
  bodies.at(0)();
  EXPECT_TRUE(shell.events_named("session-flush-requested").empty());
  ASSERT_EQ(shutdowns.size(), 1u);
  EXPECT_EQ(shutdowns[0].second, start);
}

}  // namespace
}  // namespace ksrn
