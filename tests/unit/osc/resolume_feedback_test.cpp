// Resolume's clip and layer reports as the cue engine reads them, on virtual time.
#include <gtest/gtest.h>

#include "osc/resolume_feedback.h"

namespace ksrn {
namespace {

// Feeds hand-built packets to ResolumeFeedback::track and then asks it for the state it holds. The
// clip state queries answer 1 for connected, 0 for not connected and 2 for nothing known.
// note_connect_sent tells the object about connects of our own, after which track disregards a
// disconnect report for the same clip for a while. Time comes from a ManualClock that moves only
// when a test advances it, so the edges of that window are tested exactly.
OscValue i32(int64_t v) { return OscValue{'i', v}; }
// The members of OscValue are filled by position: tag, integer, float, text. The zero skips the
// integer, and str below skips both numbers.
OscValue f32(double v) { return OscValue{'f', 0, v}; }
OscValue str(const char* s) { return OscValue{'s', 0, 0, s}; }

OscPacket msg(const std::string& address, std::vector<OscValue> args) { return OscMessage{address, std::move(args)}; }

// Wraps from the inside out, so levels is the number of bundles around the message; 0 returns it
// bare.
OscPacket nested(OscPacket p, int levels) {
  for (int i = 0; i < levels; ++i) p = OscBundle{1, {p}};
  return p;
}

// The lower-case base without "/connected", which is the form the state is stored under and asked
// for.
const std::string kClip = "/composition/layers/2/clips/5";

// The stored key is the lower-cased address without its last part, otherwise kept as written: "+7"
// stays "+7". A layer and a clip number are both required, and 4294967296 is 2^32, one more than
// 32 bits can hold. A string or a missing argument stores nothing. Eight nested bundles are
// followed, nine are not.
TEST(ResolumeFeedback, AddressRulesTable) {
  struct Case {
    OscPacket packet;
    const char* key;  // the clip base stored, or "" for nothing
  } cases[] = {
      {msg("/composition/layers/2/clips/5/connected", {i32(3)}), "/composition/layers/2/clips/5"},
      {msg("/Composition/Layers/2/Clips/5/Connected", {i32(3)}), "/composition/layers/2/clips/5"},
      {msg("/composition/layers/2/clips/+7/connected", {f32(4)}), "/composition/layers/2/clips/+7"},
      {msg("/composition/layers/2/clips/5/connected", {OscValue{'T'}}), "/composition/layers/2/clips/5"},
      {msg("/composition/layers/2/clips/x/connected", {i32(3)}), ""},
      {msg("/composition/columns/1/connected", {i32(3)}), ""},
      {msg("/composition/groups/1/clips/2/connected", {i32(3)}), ""},
      {msg("/composition/layers/2/clips/5/connected", {str("3")}), ""},
      {msg("/composition/layers/2/clips/5/connected", {}), ""},
      {msg("/composition/layers/2/clips/4294967296/connected", {i32(3)}), ""},
      {nested(msg("/composition/layers/2/clips/5/connected", {i32(3)}), 8), "/composition/layers/2/clips/5"},
      {nested(msg("/composition/layers/2/clips/5/connected", {i32(3)}), 9), ""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // A fresh object for each row, so that no earlier report can answer for a later one.
    ManualClock clock;
    ResolumeFeedback fb(clock);
    fb.track(cases[i].packet);
    const std::string key = cases[i].key;
    if (key.empty()) {
      EXPECT_EQ(fb.clip_is_connected(kClip), 2) << i;
      EXPECT_EQ(fb.clip_is_connected("/composition/layers/2/clips/x"), 2) << i;
    } else {
      EXPECT_NE(fb.clip_is_connected(key), 2) << i;
      // The clock has not moved since the report and "since" is strict, so the question starts one
      // millisecond earlier.
      EXPECT_TRUE(fb.clip_connected_feedback_since(key, clock.now() - milliseconds(1))) << i;
    }
  }
}

TEST(ResolumeFeedback, ValueClassesAndSinceIsStrict) {
  ManualClock clock;
  ResolumeFeedback fb(clock);
  const MonoTime before = clock.now() - milliseconds(1);
  fb.track(msg(kClip + "/connected", {i32(3)}));
  EXPECT_EQ(fb.clip_is_connected(kClip), 1);
  EXPECT_EQ(fb.clip_state_since(kClip, before), 1);
  EXPECT_EQ(fb.clip_state_since(kClip, clock.now()), 2);  // the report's own instant is not later
  EXPECT_TRUE(fb.clip_connected_since(kClip, before));
  EXPECT_FALSE(fb.clip_disconnected_since(kClip, before));
  // The value 2 falls between the classes: the clip no longer counts as connected, yet this is not
  // a disconnect either, so both "since" questions answer false.
  fb.track(msg(kClip + "/connected", {i32(2)}));
  EXPECT_EQ(fb.clip_is_connected(kClip), 0);
  EXPECT_FALSE(fb.clip_connected_since(kClip, before));
  EXPECT_FALSE(fb.clip_disconnected_since(kClip, before));
  EXPECT_EQ(fb.clip_is_connected("/composition/layers/9/clips/9"), 2);
}

// The window covers 0 up to but not including 250 ms: a 0 at 249 ms is dropped, a 1 at 250 ms is
// stored. Only the values 0 and 1 are affected; a 3 at once or a 2 after 100 ms is stored as
// usual.
TEST(ResolumeFeedback, StaleDisconnectWithin250msOfOurConnectIsIgnored) {
  struct Case {
    int after_ms;
    double value;
    bool stored;
  } cases[] = {{100, 1, false}, {249, 0, false}, {250, 1, true}, {300, 1, true}, {0, 3, true}, {100, 2, true}};
  for (const auto& c : cases) {
    ManualClock clock;
    ResolumeFeedback fb(clock);
    // This first report is 10 ms older than the connect, so the questions below, which start 1 ms
    // before it, can only be answered by the second report.
    fb.track(msg(kClip + "/connected", {f32(4)}));
    clock.advance(milliseconds(10));
    const MonoTime sent = clock.now();
    // Written in mixed case while the report comes in lower case: the two have to match all the
    // same.
    const ClipKey ours = clip_key("/Composition/Layers/2/Clips/5");
    fb.note_connect_sent({&ours, 1});
    clock.advance(milliseconds(c.after_ms));
    fb.track(msg(kClip + "/connected", {f32(c.value)}));
    // Holds for the dropped reports too: a stale disconnect leaves the state alone but still
    // counts as a sign that Resolume is answering for this clip.
    EXPECT_TRUE(fb.clip_connected_feedback_since(kClip, sent - milliseconds(1))) << c.after_ms;
    // A dropped report leaves nothing newer than the connect, so the state reads 2. A stored one
    // reads 1 for values from 3 up and something other than 2 below that.
    const bool changed = c.value >= 3 ? fb.clip_state_since(kClip, sent - milliseconds(1)) == 1
                                      : fb.clip_state_since(kClip, sent - milliseconds(1)) != 2;
    EXPECT_EQ(changed, c.stored) << c.after_ms << " " << c.value;
    if (c.stored && c.value <= 1) {
      EXPECT_TRUE(fb.clip_disconnected_since(kClip, sent));
    }
  }
}

// A burst of other connects after ours (whole columns at once) leaves ours in force for its 250 ms; a ring
// that wrapped in under 250 ms would have forgotten it.
TEST(ResolumeFeedback, StaleDisconnectIgnoredAfterABurstOfOtherConnects) {
  ManualClock clock;
  ResolumeFeedback fb(clock);
  const MonoTime before = clock.now();
  const ClipKey ours = clip_key(kClip);
  fb.note_connect_sent({&ours, 1});
  std::vector<ClipKey> others;
  // 255 columns of 16 layers make 4080 keys, all under a group, so none of them equals ours.
  for (int c = 1; c <= 255; ++c)
    for (int l = 1; l <= 16; ++l)
      others.push_back(clip_key("/composition/groups/1/layers/" + std::to_string(l) + "/clips/" + std::to_string(c)));
  for (size_t at = 0; at < others.size(); at += 16) {
    clock.advance(std::chrono::microseconds(500));  // 255 columns in 128 ms
    fb.note_connect_sent(std::span(others).subspan(at, 16));
  }
  // Our connect is 127.5 ms old here, still inside the window. The advance below brings it to
  // 377.5 ms, and the same report then counts.
  fb.track(msg(kClip + "/connected", {i32(1)}));
  EXPECT_FALSE(fb.clip_disconnected_since(kClip, before));
  clock.advance(milliseconds(250));
  fb.track(msg(kClip + "/connected", {i32(1)}));
  EXPECT_TRUE(fb.clip_disconnected_since(kClip, before));
}

// A float has to be above 0.5 to count as on, so 0.5 itself is off; an integer is on when it is 2
// and off when it is 0. A string or a missing argument leaves the answer empty, which is different
// from false.
TEST(ResolumeFeedback, IgnoreColumnTrigger) {
  struct Case {
    const char* address;
    std::vector<OscValue> args;
    std::optional<bool> stored;
  } cases[] = {
      {"/composition/layers/3/ignorecolumntrigger", {f32(0.7)}, true},
      {"/composition/layers/3/ignorecolumntrigger", {f32(0.5)}, false},
      {"/composition/layers/3/ignorecolumntrigger", {i32(0)}, false},
      {"/composition/layers/3/ignorecolumntrigger", {OscValue{'h', 2}}, true},
      {"/Composition/Layers/3/IgnoreColumnTrigger", {OscValue{'T'}}, true},
      {"/composition/layers/3/ignorecolumntrigger", {str("1")}, std::nullopt},
      {"/composition/layers/3/ignorecolumntrigger", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    ManualClock clock;
    ResolumeFeedback fb(clock);
    fb.track(msg(c.address, c.args));
    EXPECT_EQ(fb.ignore_column_trigger("/composition/layers/3"), c.stored) << c.address;
  }
  ManualClock clock;
  ResolumeFeedback fb(clock);
  fb.track(msg("/composition/layers/ignorecolumntrigger", {i32(1)}));  // shorter than 40 characters
  // Groups are stored by the same rule as layers, each under its own base address.
  fb.track(msg("/composition/groups/12/ignorecolumntrigger", {i32(1)}));
  EXPECT_EQ(fb.ignore_column_trigger("/composition/layers"), std::nullopt);
  EXPECT_EQ(fb.ignore_column_trigger("/composition/groups/12"), true);
}

// The size is checked before the new entry goes in, so 4097 clips fit and the next new one empties
// the table. Clips lost this way read as unknown until they are reported again.
TEST(ResolumeFeedback, FullTableStartsOver) {
  ManualClock clock;
  ResolumeFeedback fb(clock);
  for (int c = 1; c <= 4098; ++c) fb.track(msg("/composition/layers/1/clips/" + std::to_string(c) + "/connected", {i32(3)}));
  // 4097 entries were held when the 4098th arrived: the table was emptied and holds only it.
  EXPECT_EQ(fb.clip_is_connected("/composition/layers/1/clips/4098"), 1);
  EXPECT_EQ(fb.clip_is_connected("/composition/layers/1/clips/1"), 2);
  EXPECT_EQ(fb.clip_is_connected("/composition/layers/1/clips/4097"), 2);
}

// The answer is the first argument as a number, or nothing when the address or the argument does
// not fit. The address has to start with "/composition" and end in "/connected", with nothing
// required between them. Later arguments are not consulted: a string followed by 3 is no report.
TEST(ResolumeFeedback, ConnectedReportRecognition) {
  EXPECT_EQ(is_connected_feedback("/composition/a/connected", {OscValue{'F'}}), 0.0);
  EXPECT_EQ(is_connected_feedback("/composition/a/connected", {OscValue{'d', 0, 2.5}}), 2.5);
  EXPECT_EQ(is_connected_feedback("/composition/connected", {i32(3)}), 3.0);
  EXPECT_EQ(is_connected_feedback("/layers/1/connected", {i32(3)}), std::nullopt);
  EXPECT_EQ(is_connected_feedback("/composition/a/connected", {str("x"), i32(3)}), std::nullopt);
}

}  // namespace
}  // namespace ksrn
