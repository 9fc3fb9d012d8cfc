// The clock thread driving the real cue engine with an installed schedule, on virtual time: sweeps of frame
// rates and thread lateness asserting that each cue fires once, on its frame.
#include <gtest/gtest.h>

#include <map>

#include "clock_statics.h"
#include "support/command_call.h"
#include "cues/backup_gate.h"
#include "cues/cue_clock.h"
#include "cues/installed.h"
#include "cues/schedule_reader.h"
#include "support/fake_shell.h"
#include "timecode/clock_thread.h"

namespace ksrn {
namespace {

using namespace std::chrono_literals;
using test::call_command;

Json message(const std::string& address) {
  return Json{{"host", "127.0.0.1"}, {"port", 7000}, {"address", address}};
}

// Folder "F": one-frame clips every 7th frame from 14 (ids "c<frame>") and a hold "H" from frame 40 for 30.
Json show(const char* mode, const char* internal_folder = "F") {
  Json clips = Json::array();
  for (int64_t f = 14; f < 14 + 7 * 40; f += 7)
    clips.push_back({{"id", "c" + std::to_string(f)}, {"frame", f}, {"dur", 1}, {"msgs", {message("/c" + std::to_string(f))}}});
  const Json hold = {{"id", "H"}, {"frame", 40}, {"dur", 30}, {"down", {message("/down")}}, {"up", {message("/up")}}};
  return {{"folders", {{{"id", "F"}, {"offset", 0}, {"clips", clips}, {"holds", {hold}}}}},
          {"mode", mode},
          {"internalFolder", internal_folder}};
}

class ClockDrive : public test::TimecodeStatics {
 protected:
  void SetUp() override {
    TimecodeStatics::SetUp();
    set_cue_clock(&clock);
    set_thread_cue_sink(&sink);
  }
  void TearDown() override {
    set_thread_cue_sink(nullptr);
    set_cue_clock(nullptr);
    clear_installed_schedule();
    TimecodeStatics::TearDown();
  }
  void install(const Json& doc) { ASSERT_GT(install_schedule(read_schedule(doc)), 0u); }
  // Passes of the clock thread `every` apart until the clock reaches `frame`.
  void run_until(uint64_t frame, nanoseconds every = 1ms) {
    for (int guard = 0; CLOCK_FRAMES.load() < frame && guard < 200000; ++guard) {
      loop.pass();
      clock.advance(every);
    }
  }
  void run_for(nanoseconds d, nanoseconds every = 1ms) {
    for (const MonoTime end = clock.now() + d; clock.now() < end; clock.advance(every)) loop.pass();
  }
  std::vector<Json> reports() {
    std::vector<Json> out;
    for (auto& e : shell.events_named("clock-cues")) out.push_back(e.payload);
    return out;
  }

  ManualClock clock;
  test::FakeShell shell;
  EngineClockCues cues{AppHandle(&shell)};
  ClockLoop loop{clock, AppHandle(&shell), cues};
  // Each address sent, with the clock frames at which it went out.
  std::map<std::string, std::vector<uint64_t>> sent;
  CueSink sink = [this](const SchedMsg& m) { sent[m.address].push_back(CLOCK_FRAMES.load()); };
};

TEST_F(ClockDrive, EachCueFiresOnceOnItsFrameAtEveryRateAndLateness) {
  struct Pattern {
    uint32_t fps;
    nanoseconds every;  // how often the thread gets to run a pass
  };
  const Pattern patterns[] = {{25, 1ms}, {30, 1ms}, {60, 1ms}, {120, 1ms}, {24, 7ms}, {25, 130ms}, {30, 500ms}};
  for (const auto& p : patterns) {
    SCOPED_TRACE(std::to_string(p.fps) + " fps, a pass every " + std::to_string(p.every.count() / 1000000) + " ms");
    test::reset_timecode_statics();
    sent.clear();
    shell.clear_events();
    install(show("internal"));
    call_command("tc_set_fps", {{"fps", p.fps}});
    call_command("tc_seek", {{"frame", 0}});
    CLOCK_RUNNING = true;
    run_until(14 + 7 * 40 + 2, p.every);
    // A pass covers this many frames; a cue can be no later than that.
    const uint64_t late = static_cast<uint64_t>(std::chrono::duration<double>(p.every).count() * p.fps) + 1;
    for (int64_t f = 14; f < 14 + 7 * 40; f += 7) {
      const auto& at = sent["/c" + std::to_string(f)];
      ASSERT_EQ(at.size(), 1u) << f;
      EXPECT_GE(at[0], static_cast<uint64_t>(f));
      EXPECT_LE(at[0], static_cast<uint64_t>(f) + late - 1) << f;
      if (p.every == 1ms) {
        EXPECT_EQ(at[0], static_cast<uint64_t>(f));
      }
    }
    EXPECT_EQ(sent["/down"].size(), 1u);
    EXPECT_EQ(sent["/up"].size(), 1u);
    // Every fired id is reported once in "clock-cues", in the report's key order.
    std::map<std::string, int> reported;
    for (const Json& r : reports()) {
      std::vector<std::string> keys;
      for (const auto& [k, v] : r.items()) keys.push_back(k);
      EXPECT_EQ(keys, (std::vector<std::string>{"folder", "frame", "ids", "gap", "down", "up", "held", "paused",
                                                "resumed"}));
      for (const auto& id : r["ids"]) ++reported[id.get<std::string>()];
    }
    EXPECT_EQ(reported.size(), 40u);
    for (const auto& [id, n] : reported) EXPECT_EQ(n, 1) << id;
    CLOCK_RUNNING = false;
    loop.pass();
  }
}

TEST_F(ClockDrive, ASeekBackReplaysFromThereAndAStopReleasesTheHold) {
  install(show("internal"));
  call_command("tc_set_fps", {{"fps", 25}});
  CLOCK_RUNNING = true;
  run_until(30);
  // Stopping with no hold down reports nothing.
  shell.clear_events();
  CLOCK_RUNNING = false;
  loop.pass();
  EXPECT_TRUE(reports().empty());
  CLOCK_RUNNING = true;
  run_until(50);
  EXPECT_EQ(sent["/down"].size(), 1u);
  EXPECT_EQ(sent["/c21"].size(), 1u);
  // Back to frame 20 while running: a jump, so c21 and c28 fire again, once each, on their frames; c14,
  // before the jump frame, is not caught up.
  call_command("tc_seek", {{"frame", 20}});
  run_until(30);
  EXPECT_EQ(sent["/c21"], (std::vector<uint64_t>{21, 21}));
  EXPECT_EQ(sent["/c28"], (std::vector<uint64_t>{28, 28}));
  EXPECT_EQ(sent["/c14"].size(), 1u);
  run_until(45);
  ASSERT_EQ(sent["/down"].back(), 40u);
  // The hold is down; stopping releases it and reports it in "up".
  const size_t ups = sent["/up"].size();
  shell.clear_events();
  CLOCK_RUNNING = false;
  loop.pass();
  EXPECT_EQ(sent["/up"].size(), ups + 1);
  const auto r = reports();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["up"], Json::array({"H"}));
  EXPECT_EQ(r[0]["ids"], Json::array());
}

// What the page sends around a start may reach the back end late, after the clock already runs. Installs,
// patches, the rate and the offset leave a clip that has fired in its span alone; only a seek is a jump that
// plays the clip under the sought frame again, which is why the page's clock commands must keep their order.
TEST_F(ClockDrive, WhileRunningOnlyASeekFiresTheClipUnderThePlayheadAgain) {
  const auto doc = [](uint64_t seq) {
    const Json first = {{"id", "first"}, {"frame", 0}, {"dur", 10}, {"msgs", {message("/first")}}};
    const Json second = {{"id", "second"}, {"frame", 25}, {"dur", 10}, {"msgs", {message("/second")}}};
    return Json{{"gen", "page"}, {"seq", seq}, {"mode", "internal"}, {"internalFolder", "F"},
                {"folders", {{{"id", "F"}, {"offset", 0}, {"clips", {first, second}}}}}};
  };
  const Json patch = {{"gen", "page"}, {"base", 1}, {"seq", 2}, {"mode", "internal"}, {"internalFolder", "F"},
                      {"folders", {{{"id", "F"}, {"clips", Json::array()}}}}};
  struct Case {
    const char* what;
    const char* command;
    Json args;
    size_t first_fired;
  };
  const Case cases[] = {
      {"a full install of the same show", "ltc_set_schedule", {{"schedule", doc(2)}}, 1},
      {"a patch that changes no clip", "ltc_patch_schedule", {{"patch", patch}}, 1},
      {"the same rate again", "tc_set_fps", {{"fps", 25}}, 1},
      {"the offset again", "tc_set_offset", {{"frames", 0}}, 1},
      {"a seek to frame 0", "tc_seek", {{"frame", 0}}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::reset_timecode_statics();
    sent.clear();
    clear_installed_schedule();
    install(doc(1));
    call_command("tc_set_fps", {{"fps", 25}});
    call_command("tc_seek", {{"frame", 0}});
    CLOCK_RUNNING = true;
    run_until(5);
    ASSERT_EQ(sent["/first"].size(), 1u);
    EXPECT_TRUE(call_command(c.command, c.args).ok());
    run_until(30);
    EXPECT_EQ(sent["/first"].size(), c.first_fired);
    EXPECT_EQ(sent["/second"], (std::vector<uint64_t>{25}));
    CLOCK_RUNNING = false;
    loop.pass();
  }
}

TEST_F(ClockDrive, NothingFiresUnlessTheScheduleAsksForTheClock) {
  struct Case {
    const char* what;
    Json doc;
    bool reader;  // an LTC reader occupies the slot
  };
  const Case cases[] = {
      {"mode ltc", show("ltc"), false},
      {"mode Internal", show("Internal"), false},
      {"an LTC reader is active", show("internal"), true},
      {"no such internal folder", show("internal", "G"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::reset_timecode_statics();
    sent.clear();
    install(c.doc);
    if (c.reader) LTC_READER.put(std::make_shared<LtcReaderHandle>());
    LAST_STEPPED_FRAME = -7;
    CLOCK_RUNNING = true;
    run_until(100);
    EXPECT_TRUE(sent.empty());
    CLOCK_RUNNING = false;
    loop.pass();
    // Only a clock that plays the schedule records its frame for the backup subsystem.
    if (std::string(c.what) == "no such internal folder")
      EXPECT_EQ(LAST_STEPPED_FRAME.load(), 100);
    else
      EXPECT_EQ(LAST_STEPPED_FRAME.load(), -7);
  }
}

TEST_F(ClockDrive, SwitchingTheModeAwayReleasesTheHoldOnceAtTheNextFrame) {
  install(show("internal"));
  call_command("tc_set_fps", {{"fps", 25}});
  call_command("tc_set_offset", {{"frames", 90000}});
  CLOCK_RUNNING = true;
  run_until(45);
  EXPECT_EQ(LAST_STEPPED_FRAME.load(), 90045);
  ASSERT_EQ(sent["/down"].size(), 1u);
  shell.clear_events();
  install(show("ltc"));
  run_until(60);
  EXPECT_EQ(sent["/up"].size(), 1u);
  const auto r = reports();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["up"], Json::array({"H"}));
  EXPECT_EQ(r[0]["held"], 0);
  EXPECT_EQ(LAST_STEPPED_FRAME.load(), 90045);  // the last frame the clock played
}

}  // namespace
}  // namespace ksrn
