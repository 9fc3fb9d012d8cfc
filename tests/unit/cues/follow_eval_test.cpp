// Follows through the engine's own step on virtual time: start, drift, scrubbing, parking, gates,
// preemption, pauses with their staged re-sends, and the clock's scrub step.
#include <filesystem>
#include <fstream>
#include <set>

#include "cues/clock_follow.h"
#include "cues/follow_trace.h"
#include "follow_fixture.h"

namespace ksrn::test {
namespace {

const std::string kClip = "/composition/layers/3/clips/2";
const std::string kPos = kClip + "/transport/position";
const std::string kDir = kPos + "/behaviour/playdirection";

Json target() { return Json::array({Json{{"host", "127.0.0.1"}, {"port", 7000}}}); }

Json connect_clip(const std::string& id, int64_t frame, const std::string& address) {
  return Json{{"id", id}, {"frame", frame}, {"dur", 1}, {"msgs", Json::array({msg(address)})}};
}

// A clip cue at `frame` connecting layer 3 clip 2, and its follow (4 s clip at 25 fps).
Json clip_follow(int64_t frame, int64_t dur, Json extra = Json::object()) {
  Json f = {{"id", "c"}, {"frame", frame}, {"dur", dur}, {"layer", 3}, {"clip", 2},
            {"targets", target()}, {"fps", 25}, {"secs", 4}};
  for (auto& [k, v] : extra.items()) f[k] = v;
  return f;
}

class FollowEngine : public FollowTest {
 protected:
  void install(Json clips, Json follows, Json holds = Json::array()) {
    sched = schedule(Json{{"folders", Json::array({Json{{"id", "F"}, {"clips", clips}, {"holds", holds},
                                                         {"follows", follows}}})}});
  }
  // One LTC step to `frame` after `dt` of virtual time, with a precise position on the frame.
  std::optional<CueReport> step(int64_t frame, nanoseconds dt = milliseconds(40), double speed = 1.0) {
    clock.advance(dt);
    return ltc_cue_step(st, sched, false, clock.now(), true, static_cast<double>(frame), speed,
                        static_cast<double>(frame));
  }
  // Steps every frame from `from` to `to` at 25 fps.
  void play(int64_t from, int64_t to) {
    for (int64_t f = from; f <= to; ++f) step(f);
  }
  std::vector<std::string> sent_after(size_t n) const {
    std::vector<std::string> out;
    for (size_t i = n; i < sent.size(); ++i) out.push_back(sent[i].msg.address);
    return out;
  }
  const FollowState& fs(const std::string& id = "c") const { return st.follow_states.at(id); }

  CueEngineState st;
  Schedule sched;
};

TEST_F(FollowEngine, StartPositionAndDirectionThenReferenceResends) {
  install(Json::array({connect_clip("c", 10, kClip + "/connect")}), Json::array({clip_follow(10, 250)}));
  step(9);
  auto r = step(10);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ids, std::vector<std::string>{"c"});
  EXPECT_EQ(addresses(), (std::vector<std::string>{kClip + "/connect", kPos, kDir}));
  EXPECT_NEAR(std::get<float>(sent[1].msg.args[0].value), 0.001 / 4, 1e-6);
  EXPECT_EQ(std::get<int32_t>(sent[2].msg.args[0].value), 2);
  EXPECT_TRUE(fs().tracked);
  EXPECT_TRUE(st.started_follows.count("c"));
  // Three reference-based re-sends on the next new frames, then silence while in step.
  for (int64_t f = 11; f <= 13; ++f) {
    const size_t n = sent.size();
    step(f);
    EXPECT_EQ(sent_after(n), (std::vector<std::string>{kPos, kDir})) << f;
  }
  const size_t n = sent.size();
  play(14, 20);
  EXPECT_TRUE(sent_after(n).empty());
}

TEST_F(FollowEngine, KeepAliveEverySecond) {
  install(Json::array({connect_clip("c", 10, kClip + "/connect")}), Json::array({clip_follow(10, 250)}));
  play(9, 13);  // start and its three re-sends (the last direction at frame 13)
  const size_t n = sent.size();
  play(14, 37);  // 24 frames = 0.96 s
  EXPECT_TRUE(sent_after(n).empty());
  step(38);  // 1.0 s after the last direction
  EXPECT_EQ(sent_after(n), std::vector<std::string>{kDir});
}

TEST_F(FollowEngine, DriftCorrectionTable) {
  // Precise LTC: tolerance 8 ms. The drift is made by one late step of virtual time; it then stays.
  struct Case {
    const char* name;
    double extra_ms;
    bool settling;
    bool first, second;  // a position went out on the late pass / on the next one
  } cases[] = {
      {"hard drift 2.6x: at once, then a reference re-send", 20.8, false, true, true},
      {"moderate drift 1.5x: on the second pass", 12, false, false, true},
      {"within tolerance", 6, false, false, false},
      {"settling, under 3/fps: left alone", 30, true, false, false},
      {"settling, beyond 3/fps: corrected", 130, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    st = CueEngineState{};
    install(Json::array({connect_clip("c", 10, kClip + "/connect")}), Json::array({clip_follow(10, 250)}));
    play(9, 20);
    if (c.settling) st.settle_until = clock.now() + milliseconds(700);
    size_t n = sent.size();
    step(21, milliseconds(40) + std::chrono::microseconds(static_cast<int64_t>(c.extra_ms * 1000)));
    EXPECT_EQ(sent_after(n), c.first ? std::vector<std::string>{kPos} : std::vector<std::string>{});
    n = sent.size();
    step(22);
    EXPECT_EQ(!sent_after(n).empty(), c.second);
  }
}

TEST_F(FollowEngine, OffSpeedScrubsFrameByFrame) {
  install(Json::array({connect_clip("c", 10, kClip + "/connect")}), Json::array({clip_follow(10, 250)}));
  play(9, 20);
  size_t n = sent.size();
  step(21, milliseconds(40), 1.05);  // off speed: pause, then the frame's position
  EXPECT_EQ(sent_after(n), (std::vector<std::string>{kDir, kPos}));
  EXPECT_EQ(std::get<int32_t>(sent[n].msg.args[0].value), 1);
  n = sent.size();
  step(22, milliseconds(40), 1.02);  // still off (hysteresis): one position per new frame
  EXPECT_EQ(sent_after(n), std::vector<std::string>{kPos});
  n = sent.size();
  step(23, milliseconds(40), 1.0);  // back at speed: precise position and play
  EXPECT_EQ(sent_after(n), (std::vector<std::string>{kPos, kDir}));
  EXPECT_FALSE(fs().scrubbing);
  EXPECT_EQ(fs().resends_left, 3);
}

TEST_F(FollowEngine, ParksInEndMarginAndReseatsWhenMovingBack) {
  // Loop follow at 0, 25 fps, secs 4, dur 100: span 100, end margin 2 frames.
  install(Json::array({connect_clip("c", 0, kClip + "/connect")}), Json::array({clip_follow(0, 100)}));
  play(0, 97);
  size_t n = sent.size();
  step(98);
  EXPECT_EQ(sent_after(n), (std::vector<std::string>{kDir, kPos}));
  EXPECT_EQ(std::get<int32_t>(sent[n].msg.args[0].value), 1);
  EXPECT_NEAR(std::get<float>(sent[n + 1].msg.args[0].value), (98.0 / 25 + 0.001) / 4, 1e-6);
  EXPECT_TRUE(fs().at_end);
  n = sent.size();
  step(99);
  EXPECT_EQ(sent_after(n), std::vector<std::string>{kPos});
  n = sent.size();
  step(90);
  EXPECT_EQ(sent_after(n), (std::vector<std::string>{kPos, kDir}));
  EXPECT_FALSE(fs().at_end);
}

TEST_F(FollowEngine, SourceClipsOfPlayingFollowsDoNotFireAgainAfterAResync) {
  for (int sources : {1, 40}) {  // a few sources are looked through, many searched
    st = CueEngineState{};
    Json clips = Json::array(), follows = Json::array();
    for (int k = 1; k <= sources; ++k) {
      const std::string id = "s" + std::to_string(k);
      clips.push_back(Json{{"id", id}, {"frame", 10}, {"dur", 100},
                           {"msgs", Json::array({msg("/composition/layers/" + std::to_string(k) + "/clips/1/connect")})}});
      follows.push_back(clip_follow(10, 100, Json{{"id", id}, {"layer", k}, {"clip", 1}}));
    }
    install(clips, follows);
    play(9, 20);
    ASSERT_EQ(st.follow_states.size(), static_cast<size_t>(sources));
    st.resync_pending = true;  // fired is emptied: only the playing follows hold their clips back
    const size_t n = sent.size();
    auto r = step(21);
    EXPECT_TRUE(!r || r->ids.empty()) << sources;
    for (const auto& a : sent_after(n)) EXPECT_FALSE(a.ends_with("/connect")) << a;
    EXPECT_EQ(st.fired.size(), static_cast<size_t>(sources));  // still covering the frame: kept as fired
  }
}

TEST_F(FollowEngine, JumpIntoEndMarginReseatsThenPauses) {
  install(Json::array({connect_clip("c", 0, kClip + "/connect")}), Json::array({clip_follow(0, 100)}));
  play(0, 50);
  const size_t n = sent.size();
  step(98);  // more than two frames on: the clip is put where it should be, played, paused there
  EXPECT_EQ(sent_after(n), (std::vector<std::string>{kPos, kDir, kDir, kPos}));
  const float at98 = static_cast<float>((98.0 / 25 + 0.001) / 4);
  EXPECT_EQ(std::get<float>(sent[n].msg.args[0].value), at98);
  EXPECT_EQ(std::get<int32_t>(sent[n + 1].msg.args[0].value), 2);
  EXPECT_EQ(std::get<int32_t>(sent[n + 2].msg.args[0].value), 1);
  EXPECT_EQ(std::get<float>(sent[n + 3].msg.args[0].value), at98);
  EXPECT_TRUE(fs().at_end);
  EXPECT_EQ(fs().resend_messages.size(), 4u);
}

TEST_F(FollowEngine, NotParkedWhenAnotherCueTakesTheClipOver) {
  install(Json::array({connect_clip("c", 0, kClip + "/connect"), connect_clip("next", 101, "/composition/layers/3/clips/7/connect")}),
          Json::array({clip_follow(0, 100)}));
  play(0, 97);
  const size_t n = sent.size();
  step(98);
  EXPECT_TRUE(sent_after(n).empty());
  EXPECT_FALSE(fs().at_end);
}

TEST_F(FollowEngine, PreemptedByAnotherClipOfTheLayer) {
  install(Json::array({connect_clip("c", 10, kClip + "/connect"), connect_clip("other", 30, "/composition/layers/3/clips/5/connect"),
                       connect_clip("layer4", 20, "/composition/layers/4/clips/5/connect")}),
          Json::array({clip_follow(10, 250)}));
  play(9, 29);
  EXPECT_TRUE(st.follow_states.count("c"));  // another layer's clip leaves it alone
  step(30);
  EXPECT_FALSE(st.follow_states.count("c"));
  EXPECT_TRUE(st.cancelled_follows.count("c"));
  const size_t n = sent.size();
  play(31, 40);
  EXPECT_TRUE(sent_after(n).empty());
}

TEST_F(FollowEngine, DisconnectReportEndsTheFollowOnceNoLongerStale) {
  install(Json::array({connect_clip("c", 10, kClip + "/connect")}), Json::array({clip_follow(10, 250)}));
  play(9, 10);
  clock.advance(milliseconds(20));
  says(kClip + "/connected", 1);  // Resolume's state from before the connect the pass noted: stale
  step(11);
  EXPECT_TRUE(st.follow_states.count("c"));
  play(12, 20);  // 440 ms after the connect: a "not connected" report is no longer stale
  says(kClip + "/connected", 1);
  step(21);
  EXPECT_FALSE(st.follow_states.count("c"));
  EXPECT_TRUE(st.cancelled_follows.count("c"));
}

// A column cue of group 1 and its gated follow on composition layer 3.
class GateTest : public FollowEngine {
 protected:
  void SetUp() override {
    FollowEngine::SetUp();
    install(Json::array({connect_clip("col", 10, "/composition/groups/1/columns/2/connect")}),
            Json::array({clip_follow(10, 250, Json{{"id", "col#3"}, {"src", "col"}, {"gate", true}, {"group", 1}})}));
    step(9);
  }
  const FollowState& gfs() const { return fs("col#3"); }
  size_t queries_after(size_t n) const {
    size_t q = 0;
    for (size_t i = n; i < sent.size(); ++i) q += sent[i].msg.address == kClip + "/connected";
    return q;
  }
};

TEST_F(GateTest, QueriesPacedThenConfirmedByConnectedReport) {
  size_t n = sent.size();
  step(10);
  EXPECT_EQ(queries_after(n), 1u);
  EXPECT_EQ(sent.back().msg.args[0], OscArg::Str("?"));
  EXPECT_TRUE(gfs().gate_pending);
  // Steps 10 ms apart: a query at most every 15 ms while fewer than four went out, then every 40 ms.
  n = sent.size();
  for (int64_t f = 11; f <= 16; ++f) step(f, milliseconds(10));
  EXPECT_EQ(queries_after(n), 3u);  // at +20, +40, +60 ms: four in all
  n = sent.size();
  for (int64_t f = 17; f <= 20; ++f) step(f, milliseconds(10));  // +100 ms: 40 ms after the fourth
  EXPECT_EQ(queries_after(n), 1u);
  says(kClip + "/connected", 3);
  n = sent.size();
  step(21, milliseconds(10));
  EXPECT_FALSE(gfs().gate_pending);
  EXPECT_TRUE(lookup_clip_layer_state(1, kClip));
  EXPECT_EQ(sent_after(n), (std::vector<std::string>{kPos, kDir}));  // started: positioned where the timecode is
}

TEST_F(GateTest, SilenceAfterTheQueriesOpensTheGate) {
  step(10);
  for (int64_t f = 11; f <= 13; ++f) step(f, milliseconds(20));  // queries 2 to 4 at +20..+60 ms
  EXPECT_TRUE(gfs().gate_pending);
  step(14, milliseconds(100));  // +160 ms, no feedback at all
  EXPECT_FALSE(gfs().gate_pending);
}

TEST_F(GateTest, DeniedAfter1500ms) {
  step(10);
  step(11);
  says(kClip + "/connected", 1);  // Resolume answers: the clip did not connect
  for (int64_t f = 12; f <= 47; ++f) step(f);  // 37 x 40 ms = 1480 ms
  EXPECT_TRUE(gfs().gate_pending);
  step(48);
  step(49);  // 1560 ms
  EXPECT_FALSE(st.follow_states.count("col#3"));
  EXPECT_TRUE(st.cancelled_follows.count("col#3"));
  EXPECT_TRUE(layer_known_not_in_group(1, kClip));
}

TEST_F(GateTest, KnownMemberConnectedNowConfirms) {
  mark_layer_in_group(1, kClip);
  says(kClip + "/connected", 3);
  clock.advance(std::chrono::seconds(1));  // the report is older than the connect
  step(10);
  step(11, milliseconds(10));
  EXPECT_FALSE(gfs().gate_pending);
}

TEST_F(FollowEngine, TakeoverReseatsParkedAtOnceAndRunningOnTheNextPass) {
  install(Json::array({connect_clip("c", 0, kClip + "/connect")}), Json::array({clip_follow(0, 100)}));
  play(0, 60);
  note_backup_takeover();
  size_t n = sent.size();
  step(61);  // running: its reference is dropped, so the infinite drift re-positions it
  EXPECT_EQ(sent_after(n), (std::vector<std::string>{kPos, kDir}));
  play(62, 98);  // parked at 98
  ASSERT_TRUE(fs().at_end);
  note_backup_takeover();
  n = sent.size();
  step(99);
  // Re-seated on its parked frame (position, play, pause, position), then the usual re-park on 99.
  EXPECT_EQ(sent_after(n), (std::vector<std::string>{kPos, kDir, kDir, kPos, kPos}));
  EXPECT_NEAR(std::get<float>(sent[n].msg.args[0].value), (98.0 / 25 + 0.001) / 4, 1e-6);
}

TEST_F(FollowEngine, HeldFramePausesWithStagedResendsThenResumes) {
  install(Json::array({connect_clip("c", 10, kClip + "/connect")}), Json::array({clip_follow(10, 250)}));
  play(9, 50);
  size_t n = sent.size();
  auto ids = pause_follows_at(st, sched, 50.0);
  EXPECT_EQ(ids, std::vector<std::string>{"c"});
  EXPECT_EQ(sent_after(n), (std::vector<std::string>{kDir, kPos}));
  EXPECT_TRUE(pause_follows_at(st, sched, 50.0).empty());  // already paused: nothing twice
  // Staged re-sends of the pause at 0.05, 0.15 and 0.6 s: position, play, pause, position.
  const std::vector<std::string> pause_at = {kPos, kDir, kDir, kPos};
  for (int ms : {20, 30, 100, 450, 500}) {
    n = sent.size();
    clock.advance(milliseconds(ms));
    follow_resend_timers(st.follow_states, clock.now());
    const bool due = ms == 30 || ms == 100 || ms == 450;
    EXPECT_EQ(sent_after(n), due ? pause_at : std::vector<std::string>{}) << ms;
  }
  auto r = step(51);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->resumed, std::vector<std::string>{"c"});
  EXPECT_FALSE(fs().paused);
}

TEST_F(FollowEngine, StopPausesInByteOrderAndResendsStop) {
  Json f1 = clip_follow(10, 250, Json{{"id", "b"}, {"layer", 1}});
  Json f2 = clip_follow(10, 250, Json{{"id", "a"}, {"layer", 2}});
  install(Json::array({connect_clip("a", 10, "/composition/layers/2/clips/2/connect"),
                       connect_clip("b", 10, "/composition/layers/1/clips/2/connect")}),
          Json::array({f1, f2}));
  play(9, 30);
  size_t n = sent.size();
  EXPECT_EQ(pause_follows(st), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(st.paused_ids, (std::vector<std::string>{"a", "b"}));
  // The pause and its re-sends carry the position of the last pass's frame, 30, not of an earlier pass.
  const float at30 = static_cast<float>((20.0 / 25 + 0.001) / 4);
  auto positions_after = [&](size_t from) {
    std::vector<float> out;
    for (size_t k = from; k < sent.size(); ++k)
      if (auto* v = std::get_if<float>(&sent[k].msg.args[0].value)) out.push_back(*v);
    return out;
  };
  EXPECT_EQ(positions_after(n), std::vector<float>(2, at30));
  n = sent.size();
  clock.advance(milliseconds(50));
  clock_follow_timer_step(st, clock.now(), true);  // an active LTC reader runs the timers itself
  EXPECT_TRUE(sent_after(n).empty());
  clock_follow_timer_step(st, clock.now(), false);
  EXPECT_EQ(sent_after(n).size(), 8u);  // both follows' pause-at sequences
  EXPECT_EQ(sent[n].msg.address, "/composition/layers/2/clips/2/transport/position");  // "a" first
  EXPECT_EQ(positions_after(n), std::vector<float>(4, at30));
}

TEST_F(FollowEngine, StopPausesEachKindOfClipWithItsOwnLists) {
  // What the stop sends and what its first staged re-send repeats, by the kind of clip: "p" a position (at
  // the last pass's frame, 30), "dN" a play direction.
  struct Case {
    const char* name;
    Json extra;
    double speed;  // of the last pass; off speed a tracked clip scrubs
    std::vector<std::string> pause, resend;
  } cases[] = {
      {"tracked", Json::object(), 1.0, {"d1", "p"}, {"p", "d2", "d1", "p"}},
      {"untracked", Json{{"exact", false}}, 1.0, {"d1"}, {"d1"}},
      {"random", Json{{"mode", "random"}}, 1.0, {"d1", "p"}, {"d1"}},
      {"scrubbing", Json::object(), 1.05, {"p"}, {"p"}},
  };
  const float at30 = static_cast<float>((20.0 / 25 + 0.001) / 4);
  auto shown = [&](size_t from) {
    std::vector<std::string> out;
    for (size_t k = from; k < sent.size(); ++k) {
      const auto& v = sent[k].msg.args[0].value;
      if (auto* p = std::get_if<float>(&v)) {
        EXPECT_FLOAT_EQ(*p, at30);
        out.push_back("p");
      } else {
        out.push_back("d" + std::to_string(std::get<int32_t>(v)));
      }
    }
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    st = CueEngineState{};
    install(Json::array({connect_clip("c", 10, kClip + "/connect")}), Json::array({clip_follow(10, 250, c.extra)}));
    play(9, 29);
    step(30, milliseconds(40), c.speed);
    size_t n = sent.size();
    EXPECT_EQ(pause_follows(st), std::vector<std::string>{"c"});
    EXPECT_EQ(shown(n), c.pause);
    n = sent.size();
    clock.advance(milliseconds(50));
    follow_resend_timers(st.follow_states, clock.now());
    EXPECT_EQ(shown(n), c.resend);
  }
}

TEST_F(FollowEngine, StateListStaysInStepWithTheStates) {
  // Group columns 20 frames apart whose follows play 50 (two or three columns live), the two groups taking
  // turns, so passes add a column's states, erase an ended column's and drop a group's preempted ones; a
  // layer clip preempts one follow, and a jump back starts over.
  Json clips = Json::array(), follows = Json::array();
  for (int c = 0; c < 8; ++c) {
    const std::string id = "col" + std::to_string(c), group = std::to_string(1 + c % 2);
    clips.push_back(connect_clip(id, c * 20, "/composition/groups/" + group + "/columns/" + std::to_string(c + 1) + "/connect"));
    for (int l = 1; l <= 3; ++l)
      follows.push_back(Json{{"id", id + "#g" + std::to_string(l)}, {"frame", c * 20}, {"dur", 50}, {"layer", l},
                             {"clip", c + 1}, {"src", id}, {"group", 1 + c % 2}, {"secs", 2}, {"fps", 25},
                             {"targets", target()},
                             {"base", "/composition/groups/" + group + "/layers/" + std::to_string(l) + "/clips/" + std::to_string(c + 1)}});
  }
  clips.push_back(connect_clip("x", 75, "/composition/groups/2/layers/2/clips/9/connect"));
  install(clips, follows);
  const auto& rows = sched.folders[0].follows;
  auto expect_in_step = [&](int64_t frame) {
    const FollowStateList& list = st.follow_list;
    if (!list.valid_for(st.follow_states)) return;  // listed anew by the next pass
    std::set<const FollowState*> listed;
    for (size_t e = 0; e < list.by_id.size(); ++e) {
      listed.insert(&list.by_id[e].it->second);
      EXPECT_EQ(list.by_id[e].key_as_before, e > 0 && list.by_id[e - 1].it->second.key == list.by_id[e].it->second.key)
          << frame;
    }
    EXPECT_EQ(listed.size(), st.follow_states.size()) << frame;
    EXPECT_EQ(list.by_id.size(), st.follow_states.size()) << frame;
    size_t state_rows = 0;
    for (const auto& f : rows) state_rows += st.follow_states.count(f.id);
    ASSERT_EQ(list.by_row.size(), state_rows) << frame;
    for (size_t k = 0; k < list.by_row.size(); ++k) {
      if (k > 0) {
        EXPECT_LT(list.by_row[k - 1].row, list.by_row[k].row) << frame;
      }
      EXPECT_EQ(list.by_id[list.by_row[k].entry].it->first, rows[list.by_row[k].row].id) << frame;
    }
  };
  size_t most = 0;
  for (int64_t f = 0; f <= 200; ++f) {
    step(f == 120 ? 30 : f);  // the jump back at 120
    most = std::max(most, st.follow_states.size());
    expect_in_step(f);
  }
  EXPECT_GE(most, 6u);
}

TEST_F(FollowEngine, ScrubWhileStoppedSendsEachFrameOnce) {
  install(Json::array({connect_clip("c", 10, kClip + "/connect")}), Json::array({clip_follow(10, 250)}));
  sched.mode = "internal";
  sched.internalFolder = "F";
  play(9, 30);
  stop_active_cues(st);
  for (int i = 0; i < 3; ++i) {  // the staged re-sends run out
    clock.advance(milliseconds(700));
    follow_resend_timers(st.follow_states, clock.now());
  }
  struct Case {
    int64_t frame;
    bool sends;
  } cases[] = {{100, true}, {100, false}, {120, true}, {5, false}, {400, false}, {120, false}};
  for (const auto& c : cases) {
    const size_t n = sent.size();
    clock_scrub_step(st, sched, c.frame, clock.now());
    EXPECT_EQ(sent_after(n), c.sends ? std::vector<std::string>{kPos} : std::vector<std::string>{}) << c.frame;
  }
  EXPECT_NEAR(std::get<float>(sent.back().msg.args[0].value), ((120.0 - 10) / 25 + 0.001 - 4) / 4, 1e-5);
  // The stored pause now describes the sought frame.
  EXPECT_EQ(fs().pause_resend_messages.size(), 4u);
  EXPECT_EQ(fs().seen_frame, 120);
}

TEST_F(FollowEngine, ScrubRestartsRunningStagedResendsWithTheNewFrame) {
  install(Json::array({connect_clip("c", 10, kClip + "/connect")}), Json::array({clip_follow(10, 250)}));
  sched.internalFolder = "F";
  play(9, 30);
  stop_active_cues(st);
  clock.advance(milliseconds(100));
  follow_resend_timers(st.follow_states, clock.now());  // first stage sent
  clock_scrub_step(st, sched, 60, clock.now());
  EXPECT_EQ(fs().pause_resend_index, 0);
  size_t n = sent.size();
  clock.advance(milliseconds(50));
  follow_resend_timers(st.follow_states, clock.now());
  ASSERT_EQ(sent_after(n).size(), 4u);
  EXPECT_NEAR(std::get<float>(sent[n].msg.args[0].value), (50.0 / 25 + 0.001) / 4, 1e-5);
}

TEST_F(FollowEngine, ScrubShowsStartedClipWithoutState) {
  install(Json::array({connect_clip("c", 10, kClip + "/connect")}), Json::array({clip_follow(10, 250)}));
  sched.internalFolder = "F";
  st.started_follows["c"] = clock.now();
  clock_scrub_step(st, sched, 50, clock.now());
  EXPECT_EQ(addresses(), std::vector<std::string>{kPos});
  clock_scrub_step(st, sched, 50, clock.now());
  EXPECT_EQ(sent.size(), 1u);
  says(kClip + "/connected", 1);  // Resolume says it is gone
  clock_scrub_step(st, sched, 60, clock.now());
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(FollowEngine, CatchUpAfterJumpRefiresSourceOrConnectsColumnClips) {
  Json a = clip_follow(10, 500, Json{{"id", "col#3"}, {"src", "col"}});
  Json b = clip_follow(10, 500, Json{{"id", "col#4"}, {"src", "col"}, {"layer", 4}});
  install(Json::array({connect_clip("col", 10, "/composition/columns/2/connect")}), Json::array({a, b}));
  // A first step into the middle: nothing connected, nothing started: the column cue fires again.
  auto r = step(200);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ids, std::vector<std::string>{"col"});
  EXPECT_EQ(sent.at(0).msg.address, "/composition/columns/2/connect");
  EXPECT_EQ(sent.at(0).cue_frame, 10);
  EXPECT_TRUE(st.follow_states.count("col#3"));

  // Same jump with layer 3's clip reported connected: only layer 4 gets a connect; the cue does not fire.
  st = CueEngineState{};
  sent.clear();
  says(kClip + "/connected", 3);
  r = step(300);
  EXPECT_TRUE(!r || r->ids.empty());
  EXPECT_EQ(sent.at(0).msg.address, "/composition/layers/4/clips/2/connect");
  EXPECT_TRUE(st.follow_states.count("col#3"));
  EXPECT_TRUE(st.follow_states.count("col#4"));
}

TEST_F(FollowEngine, TraceLines) {
  const auto path = std::filesystem::temp_directory_path() / ("ksrn-follow-trace-" + std::to_string(::getpid()));
  reopen_follow_trace(path.string());
  install(Json::array({connect_clip("c", 10, kClip + "/connect")}), Json::array({clip_follow(10, 250)}));
  play(9, 12);
  reopen_follow_trace(std::nullopt);
  std::ifstream in(path);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first.substr(0, 7), "0.0000 ");
  EXPECT_EQ(first.substr(7),
            "F c f=11 xf=11.000 sm=true off=0.0000 tol=0.0080 again=false per=false ref=false rs=true rough=false "
            "unsure=false");
  std::filesystem::remove(path);
  reopen_follow_trace(std::string());  // empty: off, no file
  EXPECT_FALSE(follow_trace_on());
}

}  // namespace
}  // namespace ksrn::test
