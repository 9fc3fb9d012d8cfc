/*
 * Checks which incoming OSC messages become reports while recording. A message passes through the
 * recorder, which sorts it into trigger, release, state or parameter, drops echoes of what the
 * program itself has just sent, and hands a JSON report to the emitter. A parameter is held back
 * unless MIDI was active recently, and is let go by a later call that must come soon enough. The
 * record of sent messages is shared by the whole process, so the tests also share one clock that
 * only moves forward.
 */
#include "midi/osc_record.h"

#include <gtest/gtest.h>

#include "osc/sent_osc.h"

namespace ksrn {
namespace {

OscMessage msg(std::string address, std::vector<OscValue> args = {}) { return OscMessage{std::move(address), std::move(args)}; }
OscValue i32(int64_t v) { OscValue x; x.tag = 'i'; x.i = v; return x; }
OscValue i64(int64_t v) { OscValue x; x.tag = 'h'; x.i = v; return x; }
OscValue f32(double v) { OscValue x; x.tag = 'f'; x.f = v; return x; }
// A boolean has its value in the tag itself, T or F, and sets no other field.
OscValue boolean(bool v) { OscValue x; x.tag = v ? 'T' : 'F'; return x; }
OscValue str(std::string v) { OscValue x; x.tag = 's'; x.s = std::move(v); return x; }

// SENT_OSC is process-wide: every test runs 10 s after the previous one on one shared clock, so earlier
// records are outside every window.
ManualClock& shared_clock() {
  static ManualClock clock;
  return clock;
}

class RecordMode : public ::testing::Test {
 protected:
  // Declared before the recorder because members are initialised in this order and the recorder's
  // dependencies are built from this reference.
  ManualClock& clock = shared_clock();
  bool recording = true;
  bool midi_recent = false;
  std::vector<Json> emitted;
  bool emitter_set = true;
  // The callbacks read the fixture's members at the moment they are called, so a test changes the
  // recorder's surroundings by setting a flag between two calls.
  OscRecorder rec{OscRecorder::Deps{
      clock,
      [this] { return recording; },
      [this] { return midi_recent; },
      [] {
        TimecodeSnapshot s;
        s.src = "clock";
        s.frame = 120;
        s.pos = 120.5;
        s.fps = 30;
        s.running = true;
        return s;
      },
      [](MonoTime) { return 12.5; },
      [this](const Json& j) {
        // False tells the recorder that nobody took the report.
        if (!emitter_set) return false;
        emitted.push_back(j);
        return true;
      },
  }};
  void SetUp() override { clock.advance(std::chrono::seconds(10)); }
  void sent(const std::string& address, std::vector<OscArg> args = {}) { note_sent_osc(address, args, clock.now()); }
  void in(const OscPacket& p) { rec.record(p, "10.0.0.5:7001"); }
  Json only() {
    // EXPECT_EQ records a failure but does not stop the test, so the next line has to cope with an
    // empty list.
    EXPECT_EQ(emitted.size(), 1u);
    return emitted.empty() ? Json() : emitted.back();
  }
};

TEST(RecordTriggers, Addresses) {
  // The address has to begin with /composition, and connect has to be the whole last segment,
  // which is why connected is refused below.
  for (const char* a : {"/composition/layers/1/clips/2/connect", "/composition/tempocontroller/tempotap",
                        "/composition/layers/1/clips/2/transport/cuepoints/jumpparams/jump/3", "/composition/clear"})
    EXPECT_TRUE(is_trigger_address(a)) << a;
  for (const char* a : {"/composition/connected", "/composition/layers/1/clips/2/connected", "/layers/1/connect",
                        "/composition/layers/1/video/opacity"})
    EXPECT_FALSE(is_trigger_address(a)) << a;
}

TEST_F(RecordMode, ReportKeysInOrder) {
  in(msg("/composition/layers/1/clips/2/connect", {i32(1)}));
  const Json j = only();
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"address", "from", "frame", "folder", "running", "src", "param", "value",
                                            "kind", "vtype", "prev_ms", "age_ms", "pos", "t_ms", "own"}));
  // The value is written as 1.0 although the argument was an integer; vtype still tells its
  // original type.
  EXPECT_EQ(j.dump(),
            R"({"address":"/composition/layers/1/clips/2/connect","from":"10.0.0.5:7001","frame":120,"folder":null,)"
            R"("running":true,"src":"clock","param":false,"value":1.0,"kind":"trigger","vtype":"int","prev_ms":null,)"
            R"("age_ms":0,"pos":120.5,"t_ms":12.5,"own":[]})");
}

TEST_F(RecordMode, TriggersReleasesStatesAndEchoes) {
  struct Case {
    const char* name;
    OscMessage m;
    const char* kind;  // nullptr: nothing
    Json value;
  };
  // Only a numeric zero is a release here: a press without an argument, or with a string, is a
  // trigger whose value is null. Position, select and name messages are ignored, as are parameters
  // whose value is a string or infinite.
  const Case cases[] = {
      {"press", msg("/composition/layers/1/clips/2/connect", {i32(1)}), "trigger", 1.0},
      {"release", msg("/composition/layers/1/clips/2/connect", {i32(0)}), "release", 0.0},
      {"no argument", msg("/composition/layers/1/clips/2/connect"), "trigger", nullptr},
      {"string presses", msg("/composition/layers/1/clips/2/connect", {str("x")}), "trigger", nullptr},
      {"state", msg("/composition/layers/1/clips/2/connected", {i32(3)}), "state", 3.0},
      {"position", msg("/composition/layers/1/transport/position", {f32(0.5)}), nullptr, nullptr},
      {"select", msg("/composition/layers/1/select", {i32(1)}), nullptr, nullptr},
      {"name", msg("/composition/layers/1/name", {str("x")}), nullptr, nullptr},
      {"string parameter", msg("/composition/tempocontroller/tempo", {str("?")}), nullptr, nullptr},
      {"infinite parameter", msg("/composition/layers/1/video/opacity", {f32(INFINITY)}), nullptr, nullptr},
      {"outside composition", msg("/layer/1/opacity", {f32(0.5)}), nullptr, nullptr},
  };
  // With recent MIDI, a parameter would be reported at once. The cases that expect nothing
  // therefore show that the message was refused, not just held.
  midi_recent = true;
  for (const auto& c : cases) {
    emitted.clear();
    in(c.m);
    if (!c.kind) {
      EXPECT_TRUE(emitted.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(emitted.size(), 1u) << c.name;
    EXPECT_EQ(emitted[0]["kind"], c.kind) << c.name;
    EXPECT_EQ(emitted[0]["value"], c.value) << c.name;
  }

  // Our own send of the address (any letter case) within 800 ms: the press and the release are echoes; the
  // connected report is not filtered.
  emitted.clear();
  sent("/Composition/Layers/1/Clips/2/Connect", {OscArg::Int(1)});
  // The echo window includes its end: at exactly 800 ms the messages are still echoes, and one
  // millisecond later the same press is reported.
  clock.advance(std::chrono::milliseconds(800));
  in(msg("/composition/layers/1/clips/2/connect", {i32(1)}));
  // A release counts as an echo even though the value sent was 1, so for triggers the address
  // alone decides.
  in(msg("/composition/layers/1/clips/2/CONNECT", {i32(0)}));
  in(msg("/composition/layers/1/clips/2/connected", {i32(3)}));
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0]["kind"], "state");
  clock.advance(std::chrono::milliseconds(1));
  in(msg("/composition/layers/1/clips/2/connect", {i32(1)}));
  EXPECT_EQ(emitted.size(), 2u);
}

TEST_F(RecordMode, OwnTriggersNewestFirstOnePerAddress) {
  sent("/composition/layers/1/clips/1/connect");
  clock.advance(std::chrono::milliseconds(100));
  sent("/composition/layers/1/video/opacity", {OscArg::Float(0.5f)});
  sent("/composition/layers/2/clips/1/connect");
  clock.advance(std::chrono::milliseconds(100));
  sent("/composition/layers/1/clips/1/connect");
  clock.advance(std::chrono::milliseconds(900));  // past the echo window of every send
  in(msg("/composition/layers/3/clips/1/connect", {i32(1)}));
  // The first connect was sent at 0 ms, the opacity and the layer 2 connect at 100 ms, the
  // repeated connect at 200 ms, and the report arrives at 1100 ms. That gives ages of 900 and
  // 1000. The older send of the repeated address, 1100 ms ago, is left out, and opacity is no
  // trigger.
  EXPECT_EQ(only()["own"].dump(), R"([["/composition/layers/1/clips/1/connect",900],["/composition/layers/2/clips/1/connect",1000]])");
}

TEST_F(RecordMode, ParameterHeldUntilMidiActivity) {
  const OscMessage opacity = msg("/composition/layers/1/video/opacity", {f32(0.5)});
  in(opacity);
  EXPECT_TRUE(emitted.empty());
  clock.advance(std::chrono::milliseconds(80));
  // Letting the report go does not restamp it: age_ms is the 80 ms it has waited.
  rec.release_held_params();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0]["age_ms"], 80);
  EXPECT_EQ(emitted[0]["param"], true);
  EXPECT_EQ(emitted[0]["vtype"], "float");

  emitted.clear();
  in(opacity);
  // After 200 ms the held report has expired, so the release finds nothing to send.
  clock.advance(std::chrono::milliseconds(200));
  rec.release_held_params();
  EXPECT_TRUE(emitted.empty());

  // MIDI within the last 500 ms: at once.
  midi_recent = true;
  in(msg("/composition/layers/1/video/mixer/bypassed", {boolean(true)}));
  // A 64-bit integer is reported as int, just like a 32-bit one, and the boolean before it has the
  // numeric value 1.0.
  in(msg("/composition/layers/1/video/effects/x/param", {i64(7)}));
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0]["vtype"], "bool");
  EXPECT_EQ(emitted[0]["value"], 1.0);
  EXPECT_EQ(emitted[1]["vtype"], "int");
}

TEST_F(RecordMode, HeldParametersStayWhileRecordingIsOffAndExpire) {
  in(msg("/composition/layers/1/video/opacity", {f32(0.5)}));
  recording = false;
  rec.release_held_params();
  EXPECT_TRUE(emitted.empty());
  // At 151 ms the report is too old, so switching recording on again does not bring it back.
  clock.advance(std::chrono::milliseconds(151));
  recording = true;
  rec.release_held_params();
  EXPECT_TRUE(emitted.empty());
}

TEST_F(RecordMode, NoEmitterDropsHeldReports) {
  in(msg("/composition/layers/1/video/opacity", {f32(0.5)}));
  emitter_set = false;
  // The clock does not move in this test, so the second release stays empty because the refused
  // report was discarded, not because it expired.
  rec.release_held_params();
  emitter_set = true;
  rec.release_held_params();
  EXPECT_TRUE(emitted.empty());
}

TEST_F(RecordMode, ParameterEchoAndPrevMs) {
  midi_recent = true;
  // For a parameter, the value counts too. 0.5 is 0.001 away from the 0.501 sent and is an echo,
  // while 0.51 is 0.009 away and is reported.
  sent("/composition/layers/1/video/opacity", {OscArg::Float(0.501f)});
  in(msg("/composition/layers/1/video/opacity", {f32(0.5)}));
  EXPECT_TRUE(emitted.empty());  // echo (difference 0.001), but it counts as a sighting
  in(msg("/composition/layers/1/video/opacity", {f32(0.51)}));
  ASSERT_EQ(emitted.size(), 1u);
  // The swallowed echo arrived at the same clock time, so the distance to the previous sighting is
  // 0 rather than null.
  EXPECT_EQ(emitted[0]["prev_ms"], 0);
  clock.advance(std::chrono::milliseconds(1200));
  in(msg("/composition/layers/1/video/opacity", {f32(0.6)}));
  EXPECT_EQ(emitted.back()["prev_ms"], 1200);
  clock.advance(std::chrono::milliseconds(6000));
  in(msg("/composition/layers/1/video/opacity", {f32(0.7)}));
  // A gap of 1200 ms is still given, but after 6000 ms the last sighting is too old and prev_ms is
  // null.
  EXPECT_EQ(emitted.back()["prev_ms"], nullptr);
}

TEST_F(RecordMode, BundlesUpToEightLevels) {
  const auto nest = [](int levels) {
    OscPacket p = msg("/composition/layers/1/clips/2/connect", {i32(1)});
    // Each turn wraps the packet so far in one more bundle, so the message lies at the given
    // depth.
    for (int i = 0; i < levels; ++i) p = OscBundle{1, {p}};
    return p;
  };
  in(nest(2));
  in(nest(8));
  EXPECT_EQ(emitted.size(), 2u);
  // One level beyond the limit gives no report at all, and the count stays at two.
  in(nest(9));
  EXPECT_EQ(emitted.size(), 2u);
}

}  // namespace
}  // namespace ksrn
