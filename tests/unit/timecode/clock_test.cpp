#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "clock_statics.h"
#include "support/command_call.h"
#include "support/fake_shell.h"
#include "timecode/clock_thread.h"
#include "timecode/snapshot.h"

namespace ksrn {
namespace {

using namespace std::chrono_literals;
using test::call_command;

struct Step {
  uint64_t frame;
  bool force;
};

class RecordingCues : public ClockCueSteps {
 public:
  std::vector<Step> steps;
  std::vector<uint64_t> scrubs;
  int stops = 0;
  void cue_step(uint64_t frame, double, MonoTime, bool& force) override {
    steps.push_back({frame, force});
    force = false;  // as a driven step does
  }
  void stop_report() override { ++stops; }
  void scrub_step(MonoTime) override { scrubs.push_back(CLOCK_FRAMES.load()); }
  void follow_timer_step(MonoTime) override {}
};

class ClockTest : public test::TimecodeStatics {
 protected:
  ManualClock clock;
  test::FakeShell shell;
  RecordingCues cues;
  ClockLoop loop{clock, AppHandle(&shell), cues};

  // Runs passes, sleeping on virtual time, until `d` has gone by.
  void run_for(nanoseconds d) {
    const MonoTime end = clock.now() + d;
    for (;;) {
      const nanoseconds d = loop.pass();
      if (clock.now() >= end) return;
      clock.sleep_until(std::min(end, clock.now() + d));
    }
  }
  Answer cmd(const std::string& name, Json args = Json::object()) { return call_command(name, std::move(args)); }
  std::vector<Json> ticks() {
    std::vector<Json> out;
    for (auto& e : shell.events_named("timecode-tick")) out.push_back(e.payload);
    return out;
  }
};

TEST_F(ClockTest, PositionTruncatesFromTheAnchor) {
  cmd("tc_set_fps", {{"fps", 25}});
  cmd("tc_seek", {{"frame", 100}});
  CLOCK_RUNNING = true;
  loop.pass();  // anchors now
  struct Case {
    nanoseconds at;
    uint64_t frame;
  };
  nanoseconds so_far{0};
  for (const Case c : {Case{1000ms, 125}, Case{1039ms, 125}, Case{1040ms, 126}}) {
    clock.advance(c.at - so_far);
    so_far = c.at;
    loop.pass();
    EXPECT_EQ(CLOCK_FRAMES.load(), c.frame) << c.at.count();
  }
  ASSERT_FALSE(cues.steps.empty());
  EXPECT_TRUE(cues.steps.front().force);  // the first step after a start is a jump
  EXPECT_EQ(cues.steps.front().frame, 100u);
}

TEST_F(ClockTest, RateChangeWhileRunningContinuesWithoutJump) {
  cmd("tc_set_fps", {{"fps", 25}});
  cmd("tc_seek", {{"frame", 480}});
  CLOCK_RUNNING = true;
  run_for(800ms);  // 480 + 20
  ASSERT_EQ(CLOCK_FRAMES.load(), 500u);
  cues.steps.clear();
  cmd("tc_set_fps", {{"fps", 50}});
  run_for(100ms);
  // The re-anchor shows frame 500 once more (the engine sees no new frame in it), then 501, 502, ...
  ASSERT_GE(cues.steps.size(), 6u);
  for (size_t i = 0; i < cues.steps.size(); ++i) {
    EXPECT_EQ(cues.steps[i].frame, 500 + i);
    EXPECT_FALSE(cues.steps[i].force);
  }
  EXPECT_EQ(CLOCK_FRAMES.load(), 505u);
}

TEST_F(ClockTest, SeekWhileRunningReanchorsWithJumpAndBackwardsIsAJumpToo) {
  CLOCK_RUNNING = true;
  run_for(200ms);
  for (uint64_t target : {1000u, 10u}) {
    cues.steps.clear();
    cmd("tc_seek", {{"frame", target}});
    EXPECT_FALSE(SCRUB_PENDING.load());  // running: scrub untouched
    run_for(40ms);
    ASSERT_FALSE(cues.steps.empty());
    EXPECT_EQ(cues.steps.front().frame, target);
    EXPECT_TRUE(cues.steps.front().force);
  }
}

TEST_F(ClockTest, TicksAreSpacedWhileRunningAndStopTicksAtOnce) {
  CLOCK_RUNNING = true;
  run_for(1000ms);
  const auto running = ticks();
  EXPECT_GE(running.size(), 55u);
  EXPECT_LE(running.size(), 63u);
  EXPECT_TRUE(running.back()["running"].get<bool>());
  shell.clear_events();
  CLOCK_RUNNING = false;
  loop.pass();
  const auto stopped = ticks();
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_FALSE(stopped[0]["running"].get<bool>());
  EXPECT_EQ(stopped[0]["total_frames"], 30u);
  EXPECT_EQ(cues.stops, 1);
  // Stopped: no tick, not even after a seek.
  cmd("tc_seek", {{"frame", 5}});
  run_for(500ms);
  EXPECT_EQ(ticks().size(), 1u);
  EXPECT_EQ(cues.stops, 1);
}

TEST_F(ClockTest, StartAfterStopResumesWhereItStoppedWithAJump) {
  CLOCK_RUNNING = true;
  run_for(500ms);
  CLOCK_RUNNING = false;
  run_for(300ms);
  const uint64_t stopped_at = CLOCK_FRAMES.load();
  EXPECT_EQ(stopped_at, 15u);
  cues.steps.clear();
  CLOCK_RUNNING = true;
  run_for(100ms);
  ASSERT_FALSE(cues.steps.empty());
  EXPECT_EQ(cues.steps.front().frame, stopped_at);
  EXPECT_TRUE(cues.steps.front().force);
  EXPECT_EQ(CLOCK_FRAMES.load(), stopped_at + 3);
}

TEST_F(ClockTest, BurstOfSeeksWhileStoppedScrubsAtMostEvery16msEndingOnTheLastFrame) {
  loop.pass();
  for (uint64_t f = 1; f <= 50; ++f) {
    cmd("tc_seek", {{"frame", f * 10}});
    run_for(2ms);
  }
  run_for(50ms);
  ASSERT_FALSE(cues.scrubs.empty());
  EXPECT_LE(cues.scrubs.size(), 100u / 16 + 2);
  EXPECT_EQ(cues.scrubs.back(), 500u);
  // The same frame again, with scrub false: cancelled before it is shown.
  const size_t before = cues.scrubs.size();
  cmd("tc_seek", {{"frame", 7}});
  cmd("tc_seek", {{"frame", 7}, {"scrub", false}});
  run_for(50ms);
  EXPECT_EQ(cues.scrubs.size(), before);
}

TEST_F(ClockTest, CommandsClampAndRefuseBadArguments) {
  struct FpsCase {
    uint64_t given, stored;
  };
  for (const FpsCase c : {FpsCase{0, 1}, FpsCase{121, 120}, FpsCase{1000, 120}, FpsCase{24, 24}}) {
    EXPECT_TRUE(cmd("tc_set_fps", {{"fps", c.given}}).ok());
    EXPECT_EQ(CLOCK_FPS.load(), c.stored);
  }
  CLOCK_REANCHOR.reanchor = false;
  cmd("tc_set_fps", {{"fps", 24}});
  EXPECT_FALSE(CLOCK_REANCHOR.reanchor.load());  // unchanged rate: no re-anchor
  for (const char* bad : {R"({"frame":-1})", R"({"frame":1.5})", R"({"frame":"3"})", R"({})"}) {
    CLOCK_FRAMES = 9;
    const Answer a = cmd("tc_seek", Json::parse(bad));
    EXPECT_FALSE(a.ok()) << bad;
    EXPECT_EQ(CLOCK_FRAMES.load(), 9u);
  }
  EXPECT_EQ(cmd("tc_seek", {{"frame", -1}}).error,
            "invalid args `frame` for command `tc_seek`: invalid value: integer `-1`, expected u64");
  EXPECT_FALSE(cmd("tc_set_offset", {{"frames", -5}}).ok());
  cmd("tc_set_offset", {{"frames", 90000}});
  EXPECT_EQ(LTC_OFFSET_FRAMES.load(), 90000);
  cmd("tc_seek", {{"frame", 3}, {"scrub", nullptr}});
  EXPECT_TRUE(SCRUB_PENDING.load());
  EXPECT_TRUE(CLOCK_REANCHOR.seek.load());
}

TEST_F(ClockTest, HugeFramesAreHeldTo2To53AndTheClockRunsOnWithoutOverflow) {
  constexpr uint64_t kLimit = uint64_t{1} << 53;
  for (const uint64_t given : {kLimit + 1, uint64_t{UINT64_MAX}}) {
    cmd("tc_seek", {{"frame", given}});
    EXPECT_EQ(CLOCK_FRAMES.load(), kLimit);
    cmd("tc_set_offset", {{"frames", given}});
    EXPECT_EQ(LTC_OFFSET_FRAMES.load(), static_cast<int64_t>(kLimit));
  }
  cmd("tc_set_fps", {{"fps", 120}});
  CLOCK_RUNNING = true;
  run_for(100ms);
  EXPECT_EQ(CLOCK_FRAMES.load(), kLimit + 12);
  EXPECT_EQ(timecode_tick_payload()["total_frames"], kLimit + 12);
  EXPECT_EQ(timecode_snapshot(clock).frame, static_cast<int64_t>(kLimit + 12));
}

std::thread no_threads_left(std::string, std::function<void()>) {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

TEST_F(ClockTest, AClockThreadThatCannotStartIsReportedAndTriedAgain) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto err = start_clock(AppHandle(&shell), no_threads_left);
    ASSERT_TRUE(err) << attempt;  // the second call tries again rather than trusting a started flag
    EXPECT_EQ(err->rfind("cannot start clock thread: ", 0), 0u) << *err;
    EXPECT_FALSE(CLOCK_RUNNING.load());
    EXPECT_FALSE(timecode_snapshot(clock).running);
  }
}


// A host whose emit waits for a lock that an ordinary thread holds, as a page's server thread holds its
// queue's lock while it sends and a loaded machine leaves it waiting for a core.
class HeldHost : public test::FakeShell {
 public:
  std::mutex held;
  std::atomic<int> entered{0};
  bool emit(std::string_view label, std::string_view event, const Json& payload) override {
    ++entered;
    std::lock_guard lock(held);
    return FakeShell::emit(label, event, payload);
  }
};

// True once `done` holds, looking every millisecond for at most ten seconds.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 10'000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return done();
}

// What went wrong, or empty: the clock's frames go on while the host's emit waits, and the ticks queued
// meanwhile reach the host once it takes them again.
std::string clock_steps_on_while_emit_waits() {
  // Left alive: the clock thread is never joined and keeps its host.
  static HeldHost* host = new HeldHost;
  std::unique_lock hold(host->held);
  if (auto err = start_clock(AppHandle(host))) return "the clock did not start: " + *err;
  if (!eventually([] { return host->entered.load() > 0; })) return "no timecode-tick was emitted";
  // The host's emit is now stuck behind the lock; the clock's frames must go on regardless.
  const uint64_t stuck_at = CLOCK_FRAMES.load();
  const bool went_on = eventually([&] { return CLOCK_FRAMES.load() >= stuck_at + 10; });
  CLOCK_RUNNING = false;
  hold.unlock();
  if (!went_on) return "the clock stood at frame " + std::to_string(CLOCK_FRAMES.load()) + " while the host's emit waited";
  if (!eventually([] { return !host->events_named("timecode-tick").empty(); }))
    return "the ticks queued meanwhile never reached the host";
  return {};
}

// The clock thread is the process's own and never ends: it runs in a child process, so that no test after this
// one, in whatever order they are run, finds the real clock moving.
TEST_F(ClockTest, TheClockThreadStepsOnWhileTheHostsEmitWaitsForALock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string err = clock_steps_on_while_emit_waits();
        std::fputs(err.c_str(), stderr);
        std::_Exit(err.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ksrn
