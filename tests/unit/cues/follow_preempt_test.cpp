// Which fired addresses take a followed clip off its layer, the window scans over a folder's cues, and
// what the engine learns of Resolume's groups.
#include "cues/follow_preempt.h"

#include <algorithm>

#include "follow_fixture.h"

namespace ksrn::test {
namespace {

TEST_F(FollowTest, PreemptionTable) {
  SchedFollow f = follow("a", 0, 100, 3, 2);
  struct Case {
    const char* address;
    bool preempts;
  } cases[] = {
      {"/composition/layers/3/clips/5/connect", true},   // another clip of the layer
      {"/composition/layers/3/clips/2/connect", false},  // the same clip
      {"/composition/layers/3/clips/+5/connect", true},
      {"/composition/layers/3/clips//connect", false},
      {"/composition/layers/3/clips/x/connect", false},
      {"/composition/layers/3/clips/99999999999/connect", false},
      {"/composition/layers/30/clips/1/connect", false},  // another layer
      {"/composition/layers/4/clips/5/connect", false},
      {"/composition/layers/3/clear", true},
      {"/Composition/Layers/3/Clear", true},
      {"/composition/layers/3/clearx", false},
      {"/Composition/DisconnectAll", true},
      {"/composition/columns/4/connect", true},
      {"/composition/columns/connect", true},
      {"/composition/columns/4/select", false},
      {"/composition/groups/2/columns/4/connect", false},  // group 0 follow, layer not known in group 2
      {"/composition/groups/x/columns/4/connect", false},
      {"/composition/layers/3/clips/5/transport/position", false},
  };
  for (const auto& c : cases) EXPECT_EQ(address_preempts_follow(f, c.address), c.preempts) << c.address;

  // The follow's own group always; another group once the layer is known as its member.
  f.group = 2;
  EXPECT_TRUE(address_preempts_follow(f, "/composition/groups/2/columns/4/connect"));
  EXPECT_FALSE(address_preempts_follow(f, "/composition/groups/7/columns/4/connect"));
  mark_layer_in_group(7, "/composition/layers/3/clips/9");
  EXPECT_TRUE(address_preempts_follow(f, "/composition/groups/7/columns/4/connect"));

  // A layer that ignores column triggers is not taken by any column.
  says("/composition/layers/3/ignorecolumntrigger", 1);
  EXPECT_FALSE(address_preempts_follow(f, "/composition/columns/4/connect"));
  EXPECT_FALSE(address_preempts_follow(f, "/composition/groups/2/columns/4/connect"));
  EXPECT_TRUE(address_preempts_follow(f, "/composition/layers/3/clips/5/connect"));
}

// The pass's quick filter must let through every address that can preempt one of its follows.
TEST_F(FollowTest, OnlyAddressesOnFollowedLayersOrCompositionWideMayPreempt) {
  const std::vector<std::string> layers = {"/composition/groups/2/layers/1", "/composition/layers/3"};
  struct Case {
    const char* address;
    bool may;
  } cases[] = {
      {"/composition/layers/3/clips/5/connect", true},
      {"/composition/layers/3/clear", true},
      {"/composition/groups/2/layers/1/clips/7/connect", true},
      {"/composition/disconnectall", true},
      {"/composition/columns/4/connect", true},
      {"/composition/groups/9/columns/4/connect", true},  // membership is learned: decided per follow
      {"/composition/layers/30/clips/1/connect", false},
      {"/composition/layers/4/clear", false},
      {"/composition/groups/2/layers/2/clips/1/connect", false},
      {"/composition/layers/3/clips/5/transport/position", false},
      {"/composition/layers/3/clips/5/select", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FiredOn(c.address).may_preempt(layers), c.may) << c.address;
  // Whatever passes the filter is still judged by the full rules; what it stops, they would refuse too.
  const SchedFollow f = follow("a", 0, 100, 3, 2);
  for (const auto& c : cases)
    if (!c.may) {
      EXPECT_FALSE(address_preempts_follow(f, c.address)) << c.address;
    }
}

// A pass matches a fired message only against the follows in its reach: every follow it preempts must be
// in it, and a clip connect or a group column must not reach the follows of other layers and groups (here
// the reached follows are also the preempted ones).
TEST_F(FollowTest, ReachHoldsEveryPreemptedFollow) {
  mark_layer_in_group(7, "/composition/layers/4/clips/1");
  std::vector<SchedFollow> follows = {follow("a", 0, 100, 3, 2), follow("b", 0, 100, 4, 2), follow("c", 0, 100, 5, 1)};
  follows[2].group = 2;
  std::vector<std::string> clips, layers;
  for (const auto& f : follows) {
    clips.push_back(follow_clip_address(f));
    layers.emplace_back(clip_layer_address(clips.back()));
  }
  std::vector<std::string> sorted = layers;
  std::sort(sorted.begin(), sorted.end());
  auto layer_at = [&](size_t k) {
    return static_cast<uint32_t>(std::lower_bound(sorted.begin(), sorted.end(), layers[k]) - sorted.begin());
  };
  struct Case {
    const char* address;
    std::vector<bool> reached;  // per follow
  } cases[] = {
      {"/composition/layers/3/clips/5/connect", {true, false, false}},
      {"/composition/layers/4/clear", {false, true, false}},
      {"/composition/groups/2/columns/4/connect", {false, false, true}},
      {"/composition/groups/7/columns/1/connect", {false, true, false}},  // layer 4 is known in group 7
      {"/composition/groups/9/columns/1/connect", {false, false, false}},
      {"/composition/columns/4/connect", {true, true, true}},
      {"/composition/disconnectall", {true, true, true}},
      {"/composition/layers/9/clips/1/connect", {false, false, false}},
  };
  for (const auto& c : cases) {
    const FiredOn on(c.address);
    const FiredOn::Reach reach = on.reach(sorted);
    for (size_t k = 0; k < follows.size(); ++k) {
      const bool covered = reach.covers(follows[k].group, layer_at(k));
      EXPECT_EQ(covered, c.reached[k]) << c.address << " follow " << follows[k].id;
      EXPECT_EQ(on.preempts(FollowView(follows[k], clips[k])), covered) << c.address << " " << follows[k].id;
    }
  }
}

TEST_F(FollowTest, IgnoreColumnTriggerReports) {
  SchedFollow f = follow("a", 0, 100, 3, 2);
  EXPECT_FALSE(follow_layer_ignores_column_trigger(f));
  f.ignoreCol = true;  // the fallback while Resolume reported nothing
  EXPECT_TRUE(follow_layer_ignores_column_trigger(f));
  says("/composition/layers/3/clips/2/ignorecolumntrigger", 0);
  EXPECT_FALSE(follow_layer_ignores_column_trigger(f));  // a report of off beats the fallback
  says("/composition/layers/3/ignorecolumntrigger", 1);
  EXPECT_TRUE(follow_layer_ignores_column_trigger(f));  // off for the clip, on for its layer: ignoring
}

Schedule folder_with(Json clips, Json holds = Json::array()) {
  Schedule s = read_schedule(Json{{"folders", Json::array({Json{{"id", "F"},
                                                              {"offset", 0},
                                                              {"clips", clips},
                                                              {"holds", holds},
                                                              {"ramps", Json::array()},
                                                              {"follows", Json::array()}}})}});
  prepare_schedule(s);
  return s;
}

Json clip_to(const std::string& id, int64_t frame, const std::string& address, Json args = Json::array()) {
  return Json{{"id", id}, {"frame", frame}, {"dur", 1},
              {"msgs", Json::array({Json{{"host", "127.0.0.1"}, {"port", 7000}, {"address", address}, {"args", args}}})}};
}

TEST_F(FollowTest, WindowScans) {
  SchedFollow f = follow("src", 100, 50, 3, 2);  // end 150, margin 2 at 25 fps
  const Schedule s = folder_with(Json::array({clip_to("src", 100, "/composition/layers/3/clips/5/connect"),
                                              clip_to("off", 120, "/composition/layers/3/clips/5/connect",
                                                      Json::array({Json{{"type", "int"}, {"value", 0}}})),
                                              clip_to("late", 152, "/composition/layers/3/clips/5/connect")}));
  const SchedFolder& folder = s.folders[0];
  // The follow's own source never counts; an "off" argument never preempts; 152 = end + margin counts.
  EXPECT_TRUE(follow_preempted_in_window(folder, f, 140));
  EXPECT_FALSE(follow_preempted_in_window(folder, f, 153));
  EXPECT_FALSE(follow_retriggered_by_cue(folder, f, 151));
  EXPECT_TRUE(follow_retriggered_by_cue(folder, f, 152));

  // A clip at the follow's own frame is not a retrigger; a hold's down messages are scanned, whatever its id.
  const Schedule s2 = folder_with(Json::array({clip_to("other", 100, "/composition/layers/3/clear")}),
                                  Json::array({Json{{"id", "src"}, {"frame", 110}, {"dur", 5},
                                                    {"down", Json::array({msg("/composition/disconnectAll")})},
                                                    {"up", Json::array()}}}));
  EXPECT_FALSE(follow_retriggered_by_cue(s2.folders[0], f, 109));
  EXPECT_TRUE(follow_retriggered_by_cue(s2.folders[0], f, 110));
}

TEST_F(FollowTest, PreemptedSourcesNeedEveryLayerReplaced) {
  Schedule s = folder_with(Json::array({clip_to("col", 10, "/composition/columns/1/connect"),
                                        clip_to("l1", 20, "/composition/layers/1/clips/4/connect"),
                                        clip_to("l2", 30, "/composition/layers/2/clips/4/connect")}));
  SchedFolder& folder = s.folders[0];
  SchedFollow a = follow("col#1", 10, 100, 1, 1);
  SchedFollow b = follow("col#2", 10, 100, 2, 1);
  a.src = b.src = "col";
  folder.follows = {a, b};
  prepare_schedule(s);
  EXPECT_TRUE(preempted_follow_sources(s.folders[0], 25).empty());
  EXPECT_EQ(preempted_follow_sources(s.folders[0], 30), std::vector<std::string>{"col"});
  EXPECT_TRUE(preempted_follow_sources(s.folders[0], 200).empty());  // no follow active any more

  // A layer that ignores column triggers never took the column: only layer 1 counts.
  says("/composition/layers/2/ignorecolumntrigger", 1);
  EXPECT_EQ(preempted_follow_sources(s.folders[0], 25), std::vector<std::string>{"col"});
}

TEST_F(FollowTest, GroupSets) {
  const std::string clip = "/composition/layers/3/clips/2";
  EXPECT_EQ(clip_layer_address(clip), "/composition/layers/3");
  EXPECT_EQ(clip_layer_address("/clips/2"), "");
  EXPECT_EQ(clip_layer_address("/composition/layers/3"), "/composition/layers/3");
  EXPECT_FALSE(lookup_clip_layer_state(0, clip));
  mark_layer_in_group(0, clip);
  EXPECT_FALSE(lookup_clip_layer_state(0, clip));  // group 0 is never a membership

  mark_layer_not_in_group(2, clip);
  EXPECT_TRUE(layer_known_not_in_group(2, "/composition/layers/3/clips/9"));
  mark_layer_in_group(2, clip);
  EXPECT_TRUE(lookup_clip_layer_state(2, clip));
  EXPECT_FALSE(layer_known_not_in_group(2, clip));
  mark_layer_not_in_group(2, clip);  // a known member stays one
  EXPECT_FALSE(layer_known_not_in_group(2, clip));

  // The 2050th pair (the set holding 2049) empties the set first.
  for (uint32_t g = 1; g <= 2047; ++g) mark_layer_in_group(g + 100, clip);  // with (0, L) and (2, L): 2049
  EXPECT_TRUE(lookup_clip_layer_state(2, clip));
  mark_layer_in_group(5000, clip);
  EXPECT_FALSE(lookup_clip_layer_state(2, clip));
  EXPECT_TRUE(lookup_clip_layer_state(5000, clip));
}

TEST_F(FollowTest, GateConfirmation) {
  SchedFollow f = follow("a", 0, 100, 3, 2);
  f.gate = true;
  f.group = 2;
  clock.advance(std::chrono::seconds(10));
  says("/composition/layers/3/clips/2/connected", 3);
  const MonoTime report = clock.now();
  EXPECT_TRUE(follow_gate_confirmed(f, report + milliseconds(100)));
  EXPECT_FALSE(follow_gate_confirmed(f, report + milliseconds(200)));
  mark_layer_in_group(2, follow_clip_address(f));  // a known member connected now
  EXPECT_TRUE(follow_gate_confirmed(f, report + milliseconds(200)));
  says("/composition/layers/3/clips/2/connected", 1);
  EXPECT_FALSE(follow_gate_confirmed(f, report + milliseconds(200)));
}

}  // namespace
}  // namespace ksrn::test
