// Ramp values (curve, rounding, normalising laws), the send threshold, and ramps inside the pass: the end
// value once when left forwards, nothing backwards, and the end value after a jump past a ramp.
#include <cmath>

#include "cue_fixture.h"
#include "cues/ramp.h"

namespace ksrn::test {
namespace {

SchedRamp ramp(std::vector<Kf> kf, bool is_int = false, bool norm = false, double mn = 0, double mx = 1,
               std::string curve = "") {
  SchedRamp r;
  r.id = "r";
  r.address = "/p";
  r.targets = {Target{"127.0.0.1", 7000}};
  r.kf = std::move(kf);
  r.is_int = is_int;
  r.norm = norm;
  r.min = mn;
  r.max = mx;
  r.curve = std::move(curve);
  return r;
}

TEST(RampValue, Table) {
  struct Case {
    SchedRamp r;
    double pos;
    std::optional<double> want;
  };
  const Case cases[] = {
      {ramp({}), 0.5, std::nullopt},
      {ramp({{0.3, 7}}), 0.9, 7},
      {ramp({{0, 10}, {1, 20}}), 0.25, 12.5},
      {ramp({{0, 10}, {1, 20}}), -0.1, 10},
      {ramp({{0, 10}, {1, 20}}), 1.5, 20},
      {ramp({{0, 0}, {0.5, 1}, {0.5, 3}, {1, 3}}), 0.5, 1},
      {ramp({{0, 0}, {0.5, 1}, {0.5, 3}, {1, 3}}), 0.6, 3},
      {ramp({{0, 2.5}}, true), 0, 3},
      {ramp({{0, -2.5}}, true), 0, -2},
      {ramp({{0, 2.4999}}, true), 0, 2},
      {ramp({{0, 1}}, false, true, 0, 10, "speed"), 0, 0.25},
      {ramp({{0, 10}}, false, true, 0, 10, "speed"), 0, 1},
      {ramp({{0, 20}}, false, true, 0, 10, "speed"), 0, 1},
      {ramp({{0, -3}}, false, true, 0, 10, "speed"), 0, 0},
      {ramp({{0, 2}}, false, true, 0, 10, "speed"), 0, 0.379471},
      {ramp({{0, 50}}, false, true, 0, 100), 0, 0.5},
      {ramp({{0, 150}}, false, true, 0, 100), 0, 1},
      {ramp({{0, -5}}, false, true, 0, 100), 0, 0},
      {ramp({{0, 5.5}}, false, true, 5, 5), 0, 0.5},
      {ramp({{0, 42}}, false, false, 0, 1), 0, 42},  // raw: no clamping
      {ramp({{0, 1e308}, {1, -1e308}}), 0.5, std::nullopt},  // the difference overflows: not finite
  };
  for (const auto& c : cases) {
    auto v = ramp_value(c.r, c.pos);
    ASSERT_EQ(v.has_value(), c.want.has_value());
    if (v) {
      EXPECT_DOUBLE_EQ(*v, *c.want) << c.pos;
    }
  }
}

class RampSend : public CueTest {};

TEST_F(RampSend, ThresholdIsMeasuredFromTheLastValueSent) {
  CueEngineState st;
  SchedRamp r = ramp({{0, 0.5}, {1, 0.5006}});
  send_ramp_if_changed(st, r, 0);
  send_ramp_if_changed(st, r, 0.5);  // 0.5003: under the threshold
  send_ramp_if_changed(st, r, 1);    // 0.5006: 0.0006 from the last sent
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FLOAT_EQ(std::get<float>(sent[1].msg.args[0].value), 0.5006f);
  SchedRamp big = ramp({{0, 3e9}}, true);
  big.id = "big";
  send_ramp_if_changed(st, big, 0);
  EXPECT_EQ(std::get<int32_t>(sent.back().msg.args[0].value), 2147483647);
  send_ramp_if_changed(st, big, 0);
  EXPECT_EQ(sent.size(), 3u);
  clear_cue_caches(st);
  send_ramp_if_changed(st, big, 0);
  EXPECT_EQ(sent.size(), 4u);
  SchedRamp none = ramp({});
  send_ramp_if_changed(st, none, 0);
  EXPECT_EQ(st.ramp_last_sent.count("r"), 0u);  // no keyframes: nothing recorded
  EXPECT_EQ(sent.size(), 4u);
}

class RampPass : public CueTest {
 protected:
  Schedule show(Json extra_clips = Json::array()) {
    Json r{{"id", "r"}, {"frame", 100}, {"dur", 50}, {"address", "/p"}, {"targets", {{{"host", "127.0.0.1"}, {"port", 7000}}}},
           {"kf", {{{"t", 0}, {"v", 0}}, {{"t", 1}, {"v", 50}}}}};
    return schedule(Json{{"folders", {Json{{"id", "F"}, {"ramps", {r}}, {"clips", extra_clips}}}}, {"catchUp", 30}});
  }
  std::vector<float> values() const {
    std::vector<float> out;
    for (const auto& s : sent)
      if (s.msg.address == "/p") out.push_back(std::get<float>(s.msg.args[0].value));
    return out;
  }
  void at(const Schedule& s, int64_t f, bool jump = false) {
    ltc_cue_step(state, s, jump, clock.now(), false, static_cast<double>(f), 1, 0);
  }
  CueEngineState state;
};

TEST_F(RampPass, EndValueOnceForwardsNothingBackwards) {
  const Schedule s = show();
  for (int64_t f = 90; f <= 150; ++f) at(s, f);
  EXPECT_EQ(values().size(), 51u);
  EXPECT_EQ(values().back(), 50.f);
  at(s, 151);
  EXPECT_EQ(values().size(), 51u);  // 50 already sent

  sent.clear();
  state = CueEngineState{};
  for (int64_t f = 90; f <= 140; ++f) at(s, f);
  at(s, 160);  // ordinary step past the end: the end value
  EXPECT_EQ(values().back(), 50.f);
  sent.clear();
  state = CueEngineState{};
  for (int64_t f = 90; f <= 140; ++f) at(s, f);
  const size_t n = values().size();
  at(s, 90);  // rewind out of the span: nothing
  EXPECT_EQ(values().size(), n);
}

// A jump past the end of a running ramp leaves its parameter at the end value, and a clip on the same
// address later in the window still has the last word.
TEST_F(RampPass, JumpPastARampSendsItsEndValueBeforeTheWindowsClips) {
  Json c{{"id", "late"}, {"frame", 155}, {"msgs", {Json{{"host", "127.0.0.1"}, {"port", 7000}, {"address", "/p"},
                                                          {"args", {{{"type", "float"}, {"value", 7}}}}}}}};
  const Schedule s = show(Json::array({c}));
  for (int64_t f = 90; f <= 120; ++f) at(s, f);
  sent.clear();
  at(s, 160, true);
  ASSERT_EQ(values().size(), 2u);
  EXPECT_EQ(values()[0], 50.f);
  EXPECT_EQ(values()[1], 7.f);

  // Landing after a ramp that ended inside the catch-up window (first step, no state): its end value too.
  state = CueEngineState{};
  sent.clear();
  at(s, 170);
  ASSERT_FALSE(values().empty());
  EXPECT_EQ(values().front(), 50.f);
  // A ramp that ended before the window is left alone.
  state = CueEngineState{};
  sent.clear();
  at(s, 400);
  EXPECT_TRUE(values().empty());
}

}  // namespace
}  // namespace ksrn::test
