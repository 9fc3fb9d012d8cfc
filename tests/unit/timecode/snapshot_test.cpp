/*
 * Writes the global clock and LTC values by hand, then checks the snapshot, JSON text and tick
 * payload built from them. A manual clock supplies "now", so elapsed time is exact and no test
 * sleeps. While a reader handle is in place the source reads "ltc" and the published LTC state
 * supplies the position; otherwise the CLOCK_ values do. Because these values are global, each
 * test has to set the ones it relies on before it reads.
 */
#include "timecode/snapshot.h"

#include <gtest/gtest.h>

#include "clock_statics.h"

namespace ksrn {
namespace {

using namespace std::chrono_literals;
using test::TimecodeStatics;

class SnapshotTest : public TimecodeStatics {
 protected:
  ManualClock clock;
  // The handle's presence alone switches the source to "ltc"; nothing has to be published for
  // that.
  void with_reader() { LTC_READER.put(std::make_shared<LtcReaderHandle>()); }
  LtcState ltc(double pos, uint32_t fps, MonoTime at) {
    LtcState s;
    s.at = at;
    s.pos = pos;
    s.fps = fps;
    s.running = true;
    return s;
  }
};

TEST_F(SnapshotTest, StoppedClockWritesOnlyTheFiveKeys) {
  CLOCK_FRAMES = 500;
  CLOCK_FPS = 25;
  // A whole position is written without a decimal part, 500 and not 500.0.
  EXPECT_EQ(timecode_state_json(clock), R"({"frame":500,"pos":500,"fps":25,"running":false,"src":"clock"})");
}

TEST_F(SnapshotTest, RunningClockSubFrameIsHeldBetweenPublishedFrameAndNext) {
  CLOCK_FPS = 25;
  CLOCK_RUNNING = true;
  CLOCK_ANCHOR.set(ClockAnchor{clock.now(), 100, 25});
  // 100 + 0.5 s * 25 fps = 112.5.
  clock.advance(500ms);  // anchor says 112.5
  struct Case {
    uint64_t published;
    double pos;
  };
  // The published frame wins over the anchor: 112.5 fits inside frame 112, is cut to 111.999 when
  // 111 is published, and is raised to 113.0 when 113 is.
  for (const Case c : {Case{112, 112.5}, Case{111, 111.999}, Case{113, 113.0}}) {
    CLOCK_FRAMES = c.published;
    const auto s = timecode_snapshot(clock);
    EXPECT_EQ(s.frame, static_cast<int64_t>(c.published));
    EXPECT_DOUBLE_EQ(s.pos, c.pos) << c.published;
    EXPECT_TRUE(s.running);
  }
  CLOCK_FRAMES = 112;
  EXPECT_EQ(timecode_state_json(clock), R"({"frame":112,"pos":112.5,"fps":25,"running":true,"src":"clock"})");
}

TEST_F(SnapshotTest, ReaderWithoutPublicationShowsClockValuesAsLtc) {
  with_reader();
  CLOCK_FRAMES = 42;
  CLOCK_FPS = 24;
  // The clock runs, yet the answer says it does not: with a reader in place, only a published LTC
  // state can report running.
  CLOCK_RUNNING = true;
  EXPECT_EQ(timecode_state_json(clock), R"({"frame":42,"pos":42,"fps":24,"running":false,"src":"ltc"})");
}

TEST_F(SnapshotTest, LtcPositionIsExtrapolatedWhileFresh) {
  with_reader();
  const MonoTime at = clock.now();
  auto st = ltc(1000, 30, at);
  st.offset = 0;
  publish_ltc_state(st);
  // 0.39 s * 30 fps adds 11.7 frames; the frame number is the position rounded down.
  clock.advance(390ms);
  auto s = timecode_snapshot(clock);
  EXPECT_TRUE(s.running);
  EXPECT_NEAR(s.pos, 1011.7, 1e-9);
  EXPECT_EQ(s.frame, 1011);
  EXPECT_EQ(s.offset, 0);
  clock.advance(20ms);  // 0.41 s after publication: stale
  s = timecode_snapshot(clock);
  EXPECT_FALSE(s.running);
  EXPECT_DOUBLE_EQ(s.pos, 1000);
  // Once stale, the position drops back to the published 1000 instead of staying at the last
  // extrapolated value. An offset of 0 is still written.
  EXPECT_EQ(timecode_state_json(clock), R"({"frame":1000,"pos":1000,"fps":30,"running":false,"src":"ltc","off":0})");
}

TEST_F(SnapshotTest, LtcStateTextCarriesFolderEscapedAndDrop) {
  with_reader();
  // Out-of-range input is raised to a floor: position -3.2 becomes 0 and 0 fps becomes 1, while
  // the negative offset passes unchanged.
  auto st = ltc(-3.2, 0, clock.now());
  st.running = false;
  st.folder = "a\"b";
  st.offset = -5;
  st.drop = true;
  publish_ltc_state(st);
  EXPECT_EQ(timecode_state_json(clock),
            R"({"frame":0,"pos":0,"fps":1,"running":false,"src":"ltc","off":-5,"folder":"a\"b","drop":true})");
}

TEST_F(SnapshotTest, LtcPositionAtGivesRawPositionOfARunningState) {
  EXPECT_FALSE(ltc_position_at(clock.now()));
  auto st = ltc(100, 25, clock.now());
  st.offset = 50;
  st.comp_frames = 2;
  publish_ltc_state(st);
  auto p = ltc_position_at(clock.now() + 200ms);
  ASSERT_TRUE(p);
  // Position plus offset minus compensation, plus 0.2 s * 25 fps = 5 frames: 153. No reader handle
  // is needed here.
  EXPECT_DOUBLE_EQ(p->first, 100 + 50 - 2 + 5);
  EXPECT_EQ(p->second, 25u);
  p = ltc_position_at(clock.now() - 200ms);  // before `at` extrapolates backwards
  EXPECT_DOUBLE_EQ(p->first, 148 - 5);
  freeze_ltc_state(120, clock.now());
  EXPECT_FALSE(ltc_position_at(clock.now()));
}

TEST_F(SnapshotTest, TickSplitsTheClockIntoUnwrappedHours) {
  struct Case {
    uint64_t fps, frames, h, m, s, f;
  };
  // 24 hours stay 24 rather than wrapping to 0. At 0 fps the split divides by 1, so 125 frames
  // give 2 min 5 s, while the payload still reports fps 0.
  for (const Case c : {Case{30, 3601 * 30, 1, 0, 1, 0}, Case{30, 24 * 3600 * 30, 24, 0, 0, 0},
                       Case{0, 125, 0, 2, 5, 0}, Case{25, 1234, 0, 0, 49, 9}}) {
    CLOCK_FPS = c.fps;
    CLOCK_FRAMES = c.frames;
    const Json p = timecode_tick_payload();
    EXPECT_EQ(p.dump(), Json::parse(R"({"timecode":{"hours":)" + std::to_string(c.h) + R"(,"minutes":)" +
                                    std::to_string(c.m) + R"(,"seconds":)" + std::to_string(c.s) +
                                    R"(,"frames":)" + std::to_string(c.f) + R"(,"fps":)" +
                                    std::to_string(c.fps) + R"(},"total_frames":)" + std::to_string(c.frames) +
                                    R"(,"running":false})")
                          .dump());
  }
}

}  // namespace
}  // namespace ksrn
