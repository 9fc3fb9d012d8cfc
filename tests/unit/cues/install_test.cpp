// Installation (replace rule, cleaning and order, derived tables) and patches (base checks, deletes,
// replacements, appends, settings reset to defaults).
#include "cue_fixture.h"
#include "cues/patch.h"
#include "osc/listener_flags.h"

namespace ksrn::test {
namespace {

// Builds small schedules and patches as JSON, puts them through the same readers and entry points
// the engine uses, and reads the outcome back through current_schedule(). That installed schedule
// is the state the tests share, so the order of installs and clears within a test decides what the
// next call is compared with. The Patch tests start from an installed base with gen g and seq 1,
// because a patch is accepted only against a matching installed schedule.
class Install : public CueTest {
 protected:
  static Schedule doc(const std::string& gen, uint64_t seq, Json folders = Json::array()) {
    return read_schedule(Json{{"gen", gen}, {"seq", seq}, {"folders", std::move(folders)}});
  }
  // 999 stands for nothing installed, so that case can't be mistaken for a real seq of 0.
  static uint64_t installed_seq() { return current_schedule() ? current_schedule()->seq : 999; }
};

// With A/5 installed, the same gen needs a higher seq, except that seq 0 replaces it too; a
// different gen, even an empty one, replaces it whatever its seq.
TEST_F(Install, ReplaceRule) {
  struct Case {
    const char* gen;
    uint64_t seq;
    bool installed;
  };
  const Case cases[] = {{"A", 5, false}, {"A", 4, false}, {"A", 6, true}, {"B", 1, true}, {"A", 0, true}, {"", 3, true}};
  for (const auto& c : cases) {
    // Without the clear, the A/6 left by an earlier case would make the A/5 baseline itself be
    // refused.
    clear_installed_schedule();
    EXPECT_EQ(install_schedule(doc("A", 5)), 0u);  // nothing installed: always installed (count 0)
    ASSERT_EQ(installed_seq(), 5u);
    // Holding this reference keeps the old schedule alive, so a new one can't reuse its address
    // and the pointer comparison below is reliable.
    const ScheduleRef before = current_schedule();
    install_schedule(doc(c.gen, c.seq));
    EXPECT_EQ(current_schedule() != before, c.installed) << c.gen << c.seq;
  }
}

TEST_F(Install, CountsCleansAndSorts) {
  Json ramp{{"id", "r"}, {"frame", 0}, {"dur", 5}, {"address", "/p"},
            {"kf", Json::parse(R"([[0,0],[1,1],[3,2]])")}};
  // 1e308 * 10 overflows to infinity, which JSON text can't express, so the keyframe is built
  // directly. It must be dropped and the other three sorted by time, not kept in their given
  // order.
  ramp["kf"] = Json::array({Json::array({0, 0}), Json{{"t", 1e308 * 10}, {"v", 1}}, Json::array({3, 2}), Json::array({1, 1})});
  Json f1{{"id", "a"}, {"clips", {clip("b", 10), clip("x", -1), clip("a", 10), clip("ab", 10)}}, {"holds", {Json{{"id", "h"}, {"frame", 0}, {"dur", 1}}}},
          {"ramps", {ramp}}};
  Json f2{{"id", "b"}, {"ramps", {ramp}}, {"follows", {Json{{"id", "f"}, {"frame", 0}, {"dur", 1}, {"layer", 1}, {"clip", 1}}}}};
  // 4 clips, 1 hold and 2 ramps make 7; the follow is not counted.
  EXPECT_EQ(install_schedule(read_schedule(Json{{"folders", {f1, f2}}})), 7u);
  const auto s = current_schedule();
  std::vector<std::string> ids;
  for (const auto& c : s->folders[0].clips) ids.push_back(c.id);
  // Frame -1 is kept and sorts first; the three clips at frame 10 tie and fall back to id order.
  EXPECT_EQ(ids, (std::vector<std::string>{"x", "a", "ab", "b"}));
  const auto& kf = s->folders[0].ramps[0].kf;
  ASSERT_EQ(kf.size(), 3u);
  EXPECT_EQ(kf[1].t, 1);
  EXPECT_EQ(kf[2].v, 2);
}

TEST_F(Install, TargetsAndFeedbackFlagDescribeTheInstalledSchedule) {
  Json c1 = clip("a", 1), c2 = clip("b", 2);
  Json ramp{{"id", "r"}, {"frame", 0}, {"dur", 5}, {"address", "/p"}, {"targets", {{{"host", "127.0.0.1"}, {"port", 7000}}}}};
  Json follow{{"id", "f"}, {"frame", 0}, {"dur", 1}, {"layer", 2}, {"clip", 3}, {"targets", {{{"host", "10.9.9.9"}, {"port", 1}}}}};
  install_schedule(read_schedule(Json{{"folders", {Json{{"id", "F"}, {"clips", {c1, c2}}, {"ramps", {ramp}}, {"follows", {follow}}}}}}));
  // The ramp's target is listed once, and the follow's own target does not appear.
  EXPECT_EQ(schedule_targets(), (std::vector<std::pair<std::string, uint16_t>>{{"127.0.0.1", 7000}}));
  EXPECT_TRUE(LISTENER_FLAGS.resolume_feedback.load());
  clear_installed_schedule();
  EXPECT_FALSE(current_schedule());
  EXPECT_EQ(schedule_targets().size(), 1u);  // the tables stay after a clear
  // The tables are rebuilt by an install, so a folder without items is what empties them.
  install_schedule(read_schedule(Json{{"folders", {Json{{"id", "F"}}}}}));
  EXPECT_FALSE(LISTENER_FLAGS.resolume_feedback.load());
  EXPECT_TRUE(schedule_targets().empty());
}

class Patch : public Install {
 protected:
  void SetUp() override {
    Install::SetUp();
    // The hold shares its id with clip c1, so a delete that ignored the item's kind would show.
    Json hold{{"id", "c1"}, {"frame", 5}, {"dur", 3}};
    install_schedule(read_schedule(Json{{"gen", "g"},
                                        {"seq", 1},
                                        {"catchUp", 10},
                                        {"mode", "ltc"},
                                        {"folders", {Json{{"id", "A"}, {"offset", 50}, {"clips", {clip("c1", 10), clip("c2", 20)}}, {"holds", {hold}}},
                                                     Json{{"id", "B"}}}}}));
  }
  // Gives the item count on success or the refusal reason as a string; std::get throws on the
  // other alternative, which fails the test.
  static std::variant<uint64_t, std::string> apply(const std::string& json) {
    return apply_schedule_patch(read_sched_patch(Json::parse(json)));
  }
};

TEST_F(Patch, BaseMismatches) {
  // In order: another gen, a base that isn't the installed seq, folders swapped, a folder left
  // out.
  const char* stale[] = {
      R"({"gen": "h", "base": 1, "seq": 2, "folders": [{"id": "A", "offset": 50}, {"id": "B"}]})",
      R"({"gen": "g", "base": 2, "seq": 3, "folders": [{"id": "A", "offset": 50}, {"id": "B"}]})",
      R"({"gen": "g", "base": 1, "seq": 2, "folders": [{"id": "B"}, {"id": "A"}]})",
      R"({"gen": "g", "base": 1, "seq": 2, "folders": [{"id": "A"}]})",
  };
  for (const char* p : stale) EXPECT_EQ(std::get<std::string>(apply(p)), "base") << p;
  EXPECT_EQ(current_schedule()->seq, 1u);
  clear_installed_schedule();
  EXPECT_EQ(std::get<std::string>(apply(R"({"gen": "g", "base": 1, "seq": 2, "folders": [{"id": "A"}, {"id": "B"}]})")), "base");
}

// Only c:c1 deletes something: the bare c1 has no kind prefix, and h:zz names no hold. Seq 1
// equals the installed seq and is still accepted, unlike in a full install.
TEST_F(Patch, AppliesDeletesReplacementsAppendsAndResetsSettings) {
  const auto r = apply(R"({"gen": "g", "base": 1, "seq": 1, "folders": [
      {"id": "A", "clips": [{"id": "c2", "frame": 1}, {"id": "c3", "frame": 30}], "remove": ["c:c1", "c1", "h:zz"]},
      {"id": "B", "offset": 7}]})");
  ASSERT_EQ(std::get<uint64_t>(r), 3u);  // c2 (replaced), c3, hold c1 untouched
  const auto s = current_schedule();
  EXPECT_EQ(s->seq, 1u);
  EXPECT_EQ(s->catchUp, 75);  // absent settings take their defaults
  EXPECT_EQ(s->mode, "");
  EXPECT_EQ(s->folders[0].offset, 0);
  EXPECT_EQ(s->folders[1].offset, 7);
  ASSERT_EQ(s->folders[0].clips.size(), 2u);
  EXPECT_EQ(s->folders[0].clips[0].id, "c2");
  EXPECT_EQ(s->folders[0].clips[0].frame, 1);
  EXPECT_EQ(s->folders[0].holds.size(), 1u);
  // The same base again is accepted; the installed seq moves on.
  EXPECT_EQ(std::get<uint64_t>(apply(R"({"gen": "g", "base": 1, "seq": 9, "catchUp": -5, "maxLate": 100000,
      "strictTol": 500, "folders": [{"id": "A"}, {"id": "B"}]})")), 3u);
  // Out-of-range settings are clamped: -5 to 0, 100000 to 72000, 500 to 120.
  EXPECT_EQ(current_schedule()->catchUp, 0);
  EXPECT_EQ(current_schedule()->maxLate, 72000);
  EXPECT_EQ(current_schedule()->strictTol, 120);
  // The installed seq is now 9, so base 1 no longer matches.
  EXPECT_EQ(std::get<std::string>(apply(R"({"gen": "g", "base": 1, "seq": 10, "folders": [{"id": "A"}, {"id": "B"}]})")), "base");
}

TEST_F(Patch, ANewerInstallBetweenReadAndStoreWins) {
  const ScheduleRef before = current_schedule();
  install_schedule(read_schedule(Json{{"gen", "g"}, {"seq", 2}, {"folders", {Json{{"id", "A"}}, Json{{"id", "B"}}}}}));
  Schedule next;
  // The swap happens only while the installed schedule is still the one that was read, so a patch
  // computed from an outdated copy can't overwrite seq 2.
  EXPECT_FALSE(replace_installed_if(before, std::make_shared<const Schedule>(next)));
  EXPECT_EQ(current_schedule()->seq, 2u);
}

}  // namespace
}  // namespace ksrn::test
