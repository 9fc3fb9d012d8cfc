// The engine's rules one by one: folder choice, the step window, strict cues, holds, forgotten and
// prefired cues, the reports.
#include "cue_fixture.h"
#include "cues/prefire.h"
#include "cues/report.h"

namespace ksrn::test {
namespace {

// Tests the cue rules from the inside out: first the folder choice and the step window as plain
// function calls, then whole passes through ltc_cue_step, then the prefire marks, the forget queue
// and the report text. This helper builds the small folders many of them use. In the pass tests
// the engine state carries over from step to step, messages collect in sent, and time is moved on
// with clock.advance. A test that starts over has to reset the state and clear sent itself.
Json folder(const std::string& id, int64_t offset, Json clips = Json::array()) {
  return Json{{"id", id}, {"offset", offset}, {"clips", std::move(clips)}};
}

// The folder with the greatest offset not above the frame wins, so 999 gives "a" and 1000 gives
// "b". Among equal offsets the first match in the preferred list decides, and without a match the
// first folder in the document. In the -7 row both offsets count as 0, so the preference applies.
TEST(PickFolder, ByOffsetThenPreference) {
  struct Case {
    Json doc;
    int64_t frame;
    const char* want;
  };
  const Case cases[] = {
      {Json{{"folders", {folder("a", 0), folder("b", 1000)}}}, 999, "a"},
      {Json{{"folders", {folder("a", 0), folder("b", 1000)}}}, 1000, "b"},
      {Json{{"folders", {folder("a", 0), folder("b", 1000)}}}, -5, "a"},
      {Json{{"folders", {folder("a", 500), folder("b", 1000)}}}, 10, "a"},  // before every folder: the earliest
      {Json{{"folders", {folder("a", 5), folder("b", 5)}}, {"preferred", {"b"}}}, 0, "b"},
      {Json{{"folders", {folder("a", 5), folder("b", 5)}}, {"preferred", {"zz"}}}, 0, "a"},
      {Json{{"folders", {folder("a", -7), folder("b", 0)}}, {"preferred", {"b"}}}, 100, "b"},  // -7 counts as 0
      {Json{{"folders", {folder("a", 0), folder("b", 100), folder("c", 100)}}, {"preferred", {"c", "b"}}}, 150, "c"},
  };
  for (const auto& c : cases) {
    Schedule s = read_schedule(c.doc);
    const SchedFolder* f = pick_folder_for_frame(s, c.frame);
    ASSERT_TRUE(f) << c.doc.dump();
    EXPECT_EQ(f->id, c.want) << c.doc.dump() << " at " << c.frame;
  }
  EXPECT_EQ(pick_folder_for_frame(Schedule{}, 0), nullptr);
}

// Each row gives the state before, the frame c, and the window expected from it. One or two frames
// back is jitter and three is a rewind. Forwards, a step of 250 is still ordinary and 251 is not.
TEST(CueWindow, Table) {
  struct Case {
    std::optional<int64_t> last;
    bool resync;
    int64_t c;
    bool force;
    // 0 is an ordinary step, 1 a catch-up pass, 2 a step to ignore.
    uint64_t kind;
    // catch_from is c minus 75 but not below -1, so frame 40 gives -1 and not -35. When forced it
    // is not below the last frame either: 520 - 75 = 445 becomes 500. start is the last frame, or
    // c itself on a first step, a rewind or a pending resync. gap is c minus the last frame for
    // ordinary steps and 0 for catch-up.
    int64_t catch_from, start, gap;
    bool reset;
  };
  // catchUp 75, maxLate 250
  const Case cases[] = {
      {std::nullopt, false, 500, false, 1, 425, 500, 0, true},  // first step
      {std::nullopt, false, 40, false, 1, -1, 40, 0, true},
      {500, false, 499, false, 2, 0, 0, 0, false},  // jitter
      {500, false, 498, false, 2, 0, 0, 0, false},
      {500, false, 497, false, 1, 422, 497, 0, true},  // rewind
      {500, false, 501, false, 0, 426, 500, 1, false},
      {500, false, 751, false, 1, 676, 500, 0, true},  // beyond maxLate
      {500, false, 750, false, 0, 675, 500, 250, false},
      {500, false, 520, true, 1, 500, 500, 0, true},  // forced: max(from, last)
      {500, true, 501, true, 1, 500, 501, 0, true},    // resync beats force
      {500, false, 501, true, 1, 500, 500, 0, true},
  };
  for (const auto& c : cases) {
    CueEngineState st;
    st.last_frame = c.last;
    st.resync_pending = c.resync;
    // A marker that shows below whether the set of fired cues was left alone.
    st.fired.insert("x");
    const CueWindow w = cue_window(st, 75, 250, c.c, c.force);
    SCOPED_TRACE(std::to_string(c.last.value_or(-99)) + " -> " + std::to_string(c.c));
    EXPECT_EQ(w.kind, c.kind);
    // An ignored step must not move last_frame. If it did, a position slipping back two frames at
    // a time would pass as jitter at every step and never be seen as a rewind.
    if (w.kind == 2) {
      EXPECT_EQ(st.last_frame, c.last);
      EXPECT_EQ(st.fired.size(), 1u);
      continue;
    }
    EXPECT_EQ(w.catch_up_from, c.catch_from);
    EXPECT_EQ(w.start, c.start);
    EXPECT_EQ(w.gap, c.gap);
    EXPECT_EQ(w.reset, c.reset);
    EXPECT_EQ(w.catch_up, c.kind == 1);
    EXPECT_EQ(st.last_frame, c.c);
    EXPECT_FALSE(st.resync_pending);
  }
  CueEngineState st;
  st.last_frame = 10;
  st.resync_pending = true;
  st.fired.insert("x");
  // -3 is raised to -1, both in the window and in the stored last frame, and the fired set is
  // emptied.
  const CueWindow w = cue_window(st, 75, 250, -3, false);
  EXPECT_EQ(w.start, -1);
  EXPECT_EQ(st.last_frame, -1);
  EXPECT_TRUE(st.fired.empty());
  EXPECT_TRUE(st.resync_pending);  // a negative frame does not consume it
}

// The state lives as long as the fixture, which is one test, so consecutive calls of at() form one
// playback.
class Rules : public CueTest {
 protected:
  // One pass at a whole frame and normal speed. The result is empty when the pass has nothing to
  // report.
  std::optional<CueReport> at(const Schedule& s, int64_t frame, bool force = false) {
    return ltc_cue_step(state, s, force, clock.now(), false, static_cast<double>(frame), 1.0, 0);
  }
  // Both ends are included, and the reports are dropped; callers look at sent.
  void play(const Schedule& s, int64_t from, int64_t to) {
    for (int64_t f = from; f <= to; ++f) at(s, f);
  }
  CueEngineState state;
};

// With the clip at 100 and a tolerance of 5, frame 105 still fires and 106 does not. The step from
// 90 to 400 exceeds maxLate, and its catch-up begins at 400 - 75 = 325, so the clip is out of
// reach until the rewind.
TEST_F(Rules, StrictClipFiresOnlyWithinTolerance) {
  struct Case {
    std::vector<int64_t> steps;
    bool fires;
  };
  // strict clip at 100, strictTol 5, maxLate 250, catchUp 75
  const Case cases[] = {
      {{90, 100}, true},  {{90, 105}, true},  {{90, 106}, false},  // ordinary steps crossing it
      {{90, 400, 104}, true},                                     // rewind: catch-up pass at 104
      {{90, 400, 106}, false},                                    // ... at 106
      {{104}, true},      {{106}, false},                         // first step
  };
  for (const auto& c : cases) {
    state = CueEngineState{};
    sent.clear();
    const Schedule s = schedule(Json{{"folders", Json::array({folder("F", 0, Json::array({clip("s", 100, 1, true)}))})}, {"strictTol", 5}});
    for (int64_t f : c.steps) at(s, f);
    EXPECT_EQ(sent.size(), c.fires ? 1u : 0u) << ::testing::PrintToString(c.steps);
  }
}

TEST_F(Rules, OrdinaryStepFiresPassedClipsInListOrder) {
  const Schedule s = schedule(Json{{"folders",
                                    {folder("F", 0,
                                            {clip("a95", 95, 10), clip("b95", 95, 3), clip("c99", 99), clip("d101", 101),
                                             clip("e103", 103), clip("f104", 104)})}}});
  at(s, 90);
  at(s, 94);  // first steps: nothing there yet
  sent.clear();
  state.fired.clear();
  // Moving the last frame by hand skips 95 without a pass, so neither clip at 95 has been sent
  // when the step from 98 to 103 runs.
  state.last_frame = 98;
  auto r = at(s, 103);
  ASSERT_TRUE(r);
  // a95 starts before the step but runs until 105, so it is sent late; b95 ended at 98 and is not.
  // f104 is still ahead.
  EXPECT_EQ(r->ids, (std::vector<std::string>{"a95", "c99", "d101", "e103"}));
  EXPECT_EQ(r->gap, 5);
}

// The hold covers frames 10 to 14 and is released at 10 + 5 = 15. The frame recorded with a
// message is the hold's own edge: the press is seen at 11 but carries 10.
TEST_F(Rules, HoldGoesDownOnceAndUpWithItsStoredMessages) {
  Json hold{{"id", "h"}, {"frame", 10}, {"dur", 5}, {"down", Json::array({msg("/down")})}, {"up", Json::array({msg("/up")})}};
  Json doc{{"folders", Json::array({Json{{"id", "F"}, {"holds", Json::array({hold})}}})}};
  Schedule s = schedule(doc);
  at(s, 8);
  auto r = at(s, 11);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->down, std::vector<std::string>{"h"});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].cue_frame, 10);
  for (int64_t f = 12; f <= 14; ++f) EXPECT_FALSE(at(s, f)) << f;
  // The schedule changes while the hold is down: the release still sends what was stored at press time.
  doc["folders"][0]["holds"][0]["up"] = Json::array({msg("/changed")});
  // Only the schedule is replaced; the engine state, with the hold still down, carries on.
  s = schedule(doc);
  r = at(s, 15);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->up, std::vector<std::string>{"h"});
  EXPECT_EQ(sent.back().msg.address, "/up");
  EXPECT_EQ(sent.back().cue_frame, 15);
  // A rewind to before the hold releases it too.
  at(s, 12);
  EXPECT_EQ(state.holds_down.count("h"), 1u);
  // Three frames back from 12, just enough to count as a rewind; frame 10 would be taken for
  // jitter.
  r = at(s, 9);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->up, std::vector<std::string>{"h"});
}

// The ids are listed as zz, aa and come out sorted. The schedule passed in at the release is
// empty, so the up messages have to come from the state.
TEST_F(Rules, FolderGoneReleasesHoldsInByteOrderOnce) {
  Json holds = Json::array();
  for (const char* id : {"zz", "aa"})
    holds.push_back(Json{{"id", id}, {"frame", 0}, {"dur", 100}, {"up", {msg(std::string("/up-") + id)}}});
  Schedule s = schedule(Json{{"folders", {Json{{"id", "F"}, {"holds", holds}}}}});
  at(s, 5);
  sent.clear();
  const Schedule empty;
  auto r = at(empty, 6);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->up, (std::vector<std::string>{"aa", "zz"}));
  EXPECT_EQ(r->folder, "");
  EXPECT_EQ(addresses(), (std::vector<std::string>{"/up-aa", "/up-zz"}));
  // Nothing is held any more, so a second pass without a folder stays silent.
  EXPECT_FALSE(at(empty, 7));
}

TEST_F(Rules, ForgottenHoldIsReleasedSilentlyAndStaysUp) {
  Json hold{{"id", "h"}, {"frame", 10}, {"dur", 20}, {"down", Json::array({msg("/down")})}, {"up", Json::array({msg("/up")})}};
  Schedule s = schedule(Json{{"folders", {Json{{"id", "F"}, {"holds", {hold}}}}}});
  at(s, 9);
  at(s, 10);
  // Naming the same id twice must do no harm. The request takes effect in the next pass, at 11.
  sched_forget({"h", "h"});
  sent.clear();
  auto r = at(s, 11);
  EXPECT_FALSE(r);
  EXPECT_TRUE(sent.empty());
  // 29 is the last frame of the span 10 + 20. Being inside it would normally press the hold again.
  play(s, 12, 29);
  EXPECT_TRUE(sent.empty());
  at(s, 30);  // span left: suppression ends
  // After the span has been left, a rewind and a new approach press the hold as usual.
  at(s, 5);
  play(s, 6, 10);
  EXPECT_EQ(addresses(), std::vector<std::string>{"/down"});
}

TEST_F(Rules, PrefiredClipIsNeitherSentNorReported) {
  Schedule s = schedule(Json{{"folders", {folder("F", 0, {clip("p", 100, 10), clip("q", 100)})}}});
  at(s, 90);
  // Puts the mark later than the first step; a mark from before the reset would not count, as the
  // next test shows.
  clock.advance(std::chrono::milliseconds(10));
  sched_prefire({"p"});
  clock.advance(std::chrono::milliseconds(500));
  auto r = at(s, 100);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ids, std::vector<std::string>{"q"});
  // p runs until 109. These steps show that the skipped clip counts as done and is not sent late
  // while it is still running.
  play(s, 101, 109);
  EXPECT_EQ(addresses(), std::vector<std::string>{"/q"});

  // A mark older than 1000 ms does not count.
  state = CueEngineState{};
  sent.clear();
  at(s, 90);
  sched_prefire({"p"});
  clock.advance(std::chrono::milliseconds(1000));
  at(s, 100);
  EXPECT_EQ(addresses(), (std::vector<std::string>{"/p", "/q"}));
}

TEST_F(Rules, PrefireMarkBeforeTheCacheEpochDoesNotCount) {
  Schedule s = schedule(Json{{"folders", Json::array({folder("F", 0, Json::array({clip("p", 100)}))})}});
  // The mark is only 5 ms old at the pass, so its age cannot be what rules it out.
  sched_prefire({"p"});
  clock.advance(std::chrono::milliseconds(5));
  at(s, 100);  // a first step: reset, new epoch after the mark
  EXPECT_EQ(addresses(), std::vector<std::string>{"/p"});
}

// i63 is the 64th id and the last one kept; i64 is dropped. The queue of forgotten ids is limited
// the other way round and keeps the newest.
TEST_F(Rules, PrefireAndForgetLimits) {
  std::vector<std::string> ids;
  for (int i = 0; i < 70; ++i) ids.push_back("i" + std::to_string(i));
  sched_prefire(ids);
  EXPECT_TRUE(take_prefire_mark("i63", std::nullopt));
  EXPECT_FALSE(take_prefire_mark("i63", std::nullopt));  // used up
  EXPECT_FALSE(take_prefire_mark("i64", std::nullopt));
  sched_prefire({"r"});
  clock.advance(std::chrono::milliseconds(900));
  sched_prefire({"r"});  // renewed
  // 1800 ms after the first mark but 900 ms after the second, so it only counts if the second call
  // renewed the time.
  clock.advance(std::chrono::milliseconds(900));
  EXPECT_TRUE(take_prefire_mark("r", std::nullopt));

  for (int call = 0; call < 3; ++call) {
    std::vector<std::string> batch;
    for (int i = 0; i < 200; ++i) batch.push_back(std::to_string(call * 200 + i));
    sched_forget(batch);
  }
  const auto q = take_forget_queue();
  ASSERT_EQ(q.size(), 512u);
  // 600 ids went in and 512 stay, so the oldest 88, "0" to "87", are gone.
  EXPECT_EQ(q.front(), "88");
  // Taking the queue also empties it, so each request is handed out once.
  EXPECT_TRUE(take_forget_queue().empty());
}

// The text is compared whole, so the order of the keys matters. The session comes first when it is
// given and is left out entirely when it is not.
TEST_F(Rules, ReportJsonKeepsKeyOrder) {
  CueReport r;
  r.folder = "F";
  r.frame = 12;
  r.ids = {"a"};
  r.held = 2;
  EXPECT_EQ(cue_report_json(r, 7).dump(),
            R"({"session":7,"folder":"F","frame":12,"ids":["a"],"gap":0,"down":[],"up":[],"held":2,"paused":[],"resumed":[]})");
  EXPECT_EQ(cue_report_json(r).dump(),
            R"({"folder":"F","frame":12,"ids":["a"],"gap":0,"down":[],"up":[],"held":2,"paused":[],"resumed":[]})");
}

TEST_F(Rules, SpeedHysteresisAndPrecisePosition) {
  const Schedule s = schedule(Json{{"folders", Json::array({folder("F", 0)})}});
  // Zero, negative, NaN and infinite speeds are all replaced by 1. The cast is needed because
  // INFINITY is a float and a braced list in a range-for must have one element type.
  for (double bad : {0.0, -1.0, std::nan(""), static_cast<double>(INFINITY)}) {
    ltc_cue_step(state, s, false, clock.now(), false, 10, bad, 0);
    EXPECT_EQ(state.speed, 1.0);
  }
  struct Step {
    double speed;
    bool off;
  };
  // The order of the steps matters because the state carries over: 1.02 still counts as off speed
  // only because 1.031 came before it, and 1.014 is close enough to 1 to end it.
  for (const Step& st : {Step{1.031, true}, Step{1.02, true}, Step{1.014, false}}) {
    ltc_cue_step(state, s, false, clock.now(), false, 10, st.speed, 0);
    EXPECT_EQ(state.off_speed, st.off) << st.speed;
  }
  // The two positions are 0.2 frames apart, so the fraction comes from the precise one, 20.7.
  ltc_cue_step(state, s, false, clock.now(), true, 20.5, 1, 20.7);
  EXPECT_NEAR(state.subframe, 0.7, 1e-9);
  // Here they differ by 4.5 frames. The precise position is rejected and the fraction falls back
  // to that of 30.5.
  ltc_cue_step(state, s, false, clock.now(), true, 30.5, 1, 35);
  EXPECT_NEAR(state.subframe, 0.5, 1e-9);
  EXPECT_FALSE(state.precise_valid);
  EXPECT_FALSE(state.step_time);
}

}  // namespace
}  // namespace ksrn::test
