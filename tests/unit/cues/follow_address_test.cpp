// The follow's Resolume addresses, positions per play mode, play direction and the ready-made message lists.
#include <cmath>

#include "cues/spare_messages.h"
#include "follow_fixture.h"

namespace ksrn::test {
namespace {

// Checks the pure functions that turn a follow into Resolume messages: addresses, position values,
// play directions, span and end margin, and the pause and park lists. Tests build a follow with
// the fixture, change single fields and read the first argument of the resulting messages.
// Positions are floats from 0 to 1 over the clip's length, while play directions are integers: 0
// backwards, 1 pause, 2 forwards. Nothing here steps the engine or needs a clock.
float position_of(const std::vector<SchedMsg>& msgs) { return std::get<float>(msgs.at(0).args.at(0).value); }
// std::get throws on another argument type, so a position message found where a direction belongs
// fails the test.
int32_t int_of(const SchedMsg& m) { return std::get<int32_t>(m.args.at(0).value); }

TEST(FollowAddress, ClipAndLayerAddresses) {
  struct Case {
    std::string base;
    uint32_t layer, clip;
    std::string clip_addr, layer_addr, position_addr;
  } cases[] = {
      {"", 3, 2, "/composition/layers/3/clips/2", "/composition/layers/3", "/composition/layers/3/clips/2/transport/position"},
      {"/Composition/Groups/2/Layers/3/Clips/4/", 9, 9, "/composition/groups/2/layers/3/clips/4",
       "/composition/groups/2/layers/3", "/Composition/Groups/2/Layers/3/Clips/4/transport/position"},
      {"/composition/layers/5/clips/1//", 0, 0, "/composition/layers/5/clips/1", "/composition/layers/5",
       "/composition/layers/5/clips/1/transport/position"},
      {"/", 3, 2, "", "", "/transport/position"},
  };
  // Layer and clip numbers count only when base is empty: the second row's 9 and 9 never show.
  // Clip and layer addresses are lowercased, the position address keeps the base's spelling, and
  // trailing slashes go from all three. A lone "/" is not empty, so it does not fall back to the
  // numbers.
  for (const auto& c : cases) {
    SchedFollow f = follow("a", 0, 10, c.layer, c.clip);
    f.base = c.base;
    EXPECT_EQ(follow_clip_address(f), c.clip_addr) << c.base;
    EXPECT_EQ(follow_layer_address(f), c.layer_addr) << c.base;
    EXPECT_EQ(follow_position_message(f, 0).at(0).address, c.position_addr) << c.base;
  }
  SchedFollow f = follow("a", 0, 10, 3, 2);
  f.base = "/Composition/Groups/2/Layers/3/Clips/4/";
  EXPECT_EQ(follow_connect_messages(f).at(0).address, "/Composition/Groups/2/Layers/3/Clips/4/connect");
  // The query uses the lowercased address, unlike the connect above, which keeps the base's case.
  EXPECT_EQ(follow_connected_query_messages(f).at(0).address, "/composition/groups/2/layers/3/clips/4/connected");
  EXPECT_EQ(follow_connected_query_messages(f).at(0).args.at(0), OscArg::Str("?"));
}

// Time t is in seconds. At 19 s of a 10 s clip, bounce is 1 s from the end of its way back, so
// 0.1, where loop would give 0.9. Once clamps to 0 and 1 at the ends, and NAN must give 0 instead
// of reaching the message.
TEST(FollowAddress, PositionByModeAndTime) {
  struct Case {
    std::string mode;
    double secs, fps, t, want;
  } cases[] = {
      {"loop", 10, 30, 9.99, 0.999},
      {"loop", 10, 30, 15, 0.5},
      {"loop", 10, 30, 10, 0},
      {"loop", 10, 30, 19.99999999999, 0},  // a millionth of a frame before the cycle's end: next cycle
      {"", 10, 30, 15, 0.5},
      {"random", 10, 30, 15, 0.5},
      {"bounce", 10, 30, 15, 0.5},
      {"bounce", 10, 30, 5, 0.5},
      {"bounce", 10, 30, 19, 0.1},
      {"once", 10, 30, 25, 1},
      {"once", 10, 30, -3, 0},
      {"hold", 10, 30, 5, 0.5},
      {"loop", 10, 30, NAN, 0},
      {"once", 0, 0, 1, 0.5},  // no secs: dur 50 at the default 25 fps is 2 s
  };
  for (const auto& c : cases) {
    SchedFollow f = follow("a", 0, 50, 1, 1);
    f.mode = c.mode;
    f.secs = c.secs;
    f.fps = c.fps;
    EXPECT_NEAR(position_of(follow_position_message(f, c.t)), c.want, 1e-5) << c.mode << " t=" << c.t;
  }
}

TEST(FollowAddress, PlayDirection) {
  SchedFollow f = follow("a", 100, 50, 1, 1);
  f.fps = 30;
  f.mode = "bounce";
  f.secs = 10;
  // 15 s into a 10 s clip is the second leg, so backwards; 5 s is still the first leg, so
  // forwards.
  EXPECT_EQ(int_of(follow_playdirection_messages(f, 100 + 15 * 30).at(0)), 0);
  EXPECT_EQ(int_of(follow_playdirection_messages(f, 100 + 5 * 30).at(0)), 2);
  EXPECT_EQ(follow_playdirection_messages(f, 100).at(0).address,
            "/composition/layers/1/clips/1/transport/position/behaviour/playdirection");
  f.secs = 0;  // the direction only bounces with a known clip length
  EXPECT_EQ(int_of(follow_playdirection_messages(f, 100 + 15 * 30).at(0)), 2);
}

TEST(FollowAddress, SpanEndAndMargin) {
  SchedFollow f = follow("a", 100, 50, 1, 1);
  f.fps = 30;
  f.secs = 10;
  // The clip length decides here, not dur: 10 s at 30 fps is 300 frames, and 100 + 300 = 400.
  EXPECT_EQ(follow_end_frame(f), 400);
  f.secs = 0;
  f.exact = false;
  // An inexact follow without a clip length gets 54000 frames, 30 minutes at 30 fps. Piano brings
  // back dur, so 100 + 50 = 150, and a dur of 0 still lasts one frame.
  EXPECT_EQ(follow_end_frame(f), 54100);
  f.piano = true;
  EXPECT_EQ(follow_end_frame(f), 150);
  f.dur = 0;
  EXPECT_EQ(follow_end_frame(f), 101);

  SchedFollow m = follow("m", 0, 12, 1, 1);
  m.fps = 30;
  // Twelve frames are too short for a margin at 30 fps; with thirteen the last three, 10 to 12,
  // are in it.
  for (int64_t fr = 0; fr < 12; ++fr) EXPECT_FALSE(follow_in_end_margin(m, fr));
  m.dur = 13;
  for (int64_t fr = 0; fr < 13; ++fr) EXPECT_EQ(follow_in_end_margin(m, fr), fr >= 10) << fr;

  // Accepted input at the ends of the range saturates instead of wrapping.
  SchedFollow big = follow("b", INT64_MAX - 5, INT64_MAX, 1, 1);
  EXPECT_EQ(follow_end_frame(big), INT64_MAX);
  big.secs = 1e300;
  EXPECT_EQ(follow_span(big), INT64_MAX);
  // The distance between this frame and the start does not fit in int64_t; a wrapped difference
  // could land inside the margin.
  EXPECT_FALSE(follow_in_end_margin(big, INT64_MIN));
  SchedFollow neg = follow("n", INT64_MIN, 10, 1, 1);
  neg.mode = "once";
  EXPECT_NEAR(position_of(follow_position_messages_at(neg, true, INT64_MAX)), 1.0, 1e-6);
}

// Built the first time on fresh storage, then on the storage of dropped lists whose messages had other
// hosts, ports, longer addresses and more arguments: nothing of those may show through.
TEST(FollowAddress, PauseAtGroupsByKind) {
  // The reused round comes second because the lists dropped in it supply the storage for the
  // builds that follow.
  for (const bool reused : {false, true}) {
    if (reused) {
      const std::string junk(200, 'x');
      for (int n = 0; n < 8; ++n) {
        std::vector<SchedMsg> list(5, SchedMsg{"10.0.0.99", 9, junk, {OscArg::Str(junk), OscArg::Int(7), OscArg::Bool(true)}});
        drop_message_list(std::move(list));
      }
    }
    SchedFollow f = follow("a", 0, 100, 1, 1);
    f.targets = {Target{"127.0.0.1", 7000}, Target{"127.0.0.2", 7001}};
    f.secs = 4;
    const auto msgs = follow_pause_at_messages(f, true, 50);
    ASSERT_EQ(msgs.size(), 8u);
    const std::string pos = "/composition/layers/1/clips/1/transport/position";
    const std::string dir = pos + "/behaviour/playdirection";
    // Each step goes to both targets before the next step starts: position, play, pause, position.
    // Four steps for two targets make eight messages, and an odd index is the second target.
    const std::string want_addr[] = {pos, pos, dir, dir, dir, dir, pos, pos};
    for (size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(msgs[i].address, want_addr[i]) << i << reused;
      EXPECT_EQ(msgs[i].host, i % 2 ? "127.0.0.2" : "127.0.0.1") << i << reused;
      EXPECT_EQ(msgs[i].port, i % 2 ? 7001 : 7000) << i << reused;
      EXPECT_EQ(msgs[i].args.size(), 1u) << i << reused;
    }
    EXPECT_EQ(int_of(msgs[2]), 2);
    EXPECT_EQ(int_of(msgs[4]), 1);
    // Frame 50 at the default 25 fps is 2 s; a millisecond is added before dividing by the 4 s
    // length.
    EXPECT_NEAR(std::get<float>(msgs[0].args[0].value), (2.0 + 0.001) / 4, 1e-6);
    EXPECT_EQ(follow_pause_at_messages(f, false, 50).size(), 2u);  // untracked: the pause alone
    f.mode = "random";
    // Random mode drops the positions even for a tracked follow, leaving one message per target.
    EXPECT_EQ(follow_pause_at_messages(f, true, 50).size(), 2u);
  }
}

TEST(FollowAddress, ParkMessages) {
  SchedFollow f = follow("a", 0, 60, 1, 1);
  f.fps = 30;
  auto park = follow_park_messages(f, true);
  ASSERT_EQ(park.size(), 2u);
  EXPECT_EQ(int_of(park[0]), 1);
  // The clip is parked on its last frame, not its end: frame 59 of 60 at 30 fps, plus a
  // millisecond, over 2 s is about 0.9838.
  EXPECT_NEAR(std::get<float>(park[1].args[0].value), (59.0 / 30 + 0.001) / 2.0, 1e-6);
  f.mode = "random";
  EXPECT_EQ(follow_park_messages(f, true).size(), 1u);
  f.targets.clear();
  EXPECT_TRUE(follow_park_messages(f, true).empty());
}

}  // namespace
}  // namespace ksrn::test
