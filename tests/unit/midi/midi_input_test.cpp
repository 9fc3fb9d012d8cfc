/*
 * Feeds raw MIDI bytes into the input functions and checks the events that the test environment's
 * shell records. Bytes enter directly, through the port filter or as a test datagram, and come out
 * as midi-in events, with a touchosc-midi event beside them when that listener is on. The
 * environment, the two flags and the manually advanced clock are shared between tests, so the
 * fixture resets events and flags before each one. The remaining tests call plain functions: wall
 * clock stamps turned into arrival times, timecode snapshots corrected for a press or a late read,
 * and port numbers parsed from text.
 */
#include "midi/midi_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <limits>

#include "midi/midi_event.h"
#include "midi/midi_udp_test.h"
#include "midi/pad_link_flag.h"
#include "midi_env.h"

namespace ksrn {
namespace {

using B = std::vector<uint8_t>;

class MidiInput : public ::testing::Test {
 protected:
  // A reference to one shared environment, so events recorded by an earlier test would still be
  // there without the clearing in SetUp.
  test::MidiEnv& env = test::midi_env();
  void SetUp() override {
    env.shell.clear_events();
    PAD_LINK_UP.store(false);
    TOUCHOSC_LISTEN.store(false);
  }
  void TearDown() override { TOUCHOSC_LISTEN.store(false); }
  std::vector<std::string> ports_of(std::string_view event) {
    std::vector<std::string> out;
    for (const auto& e : env.shell.events_named(event)) out.push_back(e.payload["port"]);
    return out;
  }
};

TEST_F(MidiInput, MidiInPayloadKeysInOrder) {
  // Status 0xE5 is a pitch bend on channel 6. Its two data bytes are the low and high seven bits,
  // so 0x00 and 0x40 give 0x40 * 128 + 0 = 8192, the centre value.
  handle_midi_message("Launch", B{0xE5, 0x00, 0x40});
  const auto ev = env.shell.events_named("midi-in");
  ASSERT_EQ(ev.size(), 1u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : ev[0].payload.items()) keys.push_back(k);
  // Comparing whole vectors fixes the order as well as the set of keys, so a reordered payload
  // fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"kind", "ch", "num", "val", "fine", "port", "frame", "pos", "t_ms",
                                            "folder", "running", "src"}));
  EXPECT_EQ(ev[0].payload["kind"], "pb");
  EXPECT_EQ(ev[0].payload["fine"], 8192);
  // The position has to be stored as a floating point number even when its value is whole, because
  // an integer would be written differently in the JSON.
  EXPECT_TRUE(ev[0].payload["pos"].is_number_float());
}

TEST_F(MidiInput, LinkAndPadOnlyWhenGiven) {
  handle_midi_message("Vantorel MIDI Pad", B{0x90, 1, 2}, std::nullopt, "lanternix", Json{{"key", "n:1:1"}});
  const auto ev = env.shell.events_named("midi-in");
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].payload["link"], "lanternix");
  EXPECT_EQ(ev[0].payload["pad"]["key"], "n:1:1");
  // The twelve keys of a plain event plus link and pad make 14.
  EXPECT_EQ(ev[0].payload.size(), 14u);
}

TEST_F(MidiInput, SiblingPortRule) {
  struct Case {
    const char* port;
    bool link_up;
    bool passes;
  };
  // The FB port is dropped even with the link down. The pad's own port is dropped while the link
  // is up, also with a leading number or a trailing " 2", and passes while it is down. An
  // unrelated port passes with the link up.
  const Case cases[] = {
      {"Vantorel MIDI Pad FB", false, false}, {" 1- vantorel midi pad fb", false, false},
      {"Vantorel MIDI Pad", false, true},     {"Vantorel MIDI Pad", true, false},
      {"2 - Vantorel MIDI Pad 2", true, false}, {"Launch", true, true},
  };
  for (const auto& c : cases) {
    // Each case counts its own events, so those of the case before have to go first.
    env.shell.clear_events();
    PAD_LINK_UP.store(c.link_up);
    filter_midi_source(c.port, B{0x90, 60, 100});
    EXPECT_EQ(env.shell.events_named("midi-in").size(), c.passes ? 1u : 0u) << c.port << " link " << c.link_up;
  }
}

TEST_F(MidiInput, TouchOscEventOnlyWhileListeningAndForTouchOscPorts) {
  handle_midi_message("TouchOSC Bridge", B{0xB0, 7, 100});
  EXPECT_TRUE(env.shell.events_named("touchosc-midi").empty());
  TOUCHOSC_LISTEN.store(true);
  handle_midi_message("TouchOSC Bridge", B{0xB0, 7, 100});
  handle_midi_message("Keyboard", B{0xB0, 7, 100});
  const auto ev = env.shell.events_named("touchosc-midi");
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].payload.dump(), R"({"kind":"cc","ch":1,"num":7,"val":100,"port":"TouchOSC Bridge"})");
  // Each of the three messages still gave a midi-in event, including the one sent before listening
  // began: the extra event is an addition, not a replacement.
  EXPECT_EQ(env.shell.events_named("midi-in").size(), 3u);
}

TEST_F(MidiInput, SeenRecentlyWindow) {
  handle_midi_message("x", B{0xC0, 1});
  // The window includes its end: 500 ms after the message still counts as recent, and 501 ms does
  // not.
  env.clock.advance(milliseconds(500));
  EXPECT_TRUE(midi_seen_recently());
  env.clock.advance(milliseconds(1));
  EXPECT_FALSE(midi_seen_recently());
  // Dropped messages leave the stamp alone.
  for (const B& b : {B{0xA0, 1, 2}, B{0xD0, 1}, B{0xF8}, B{0x40}}) handle_midi_message("x", b);
  EXPECT_FALSE(midi_seen_recently());
  // The one event is from the program change at the top; the dropped messages produced none.
  EXPECT_EQ(env.shell.events_named("midi-in").size(), 1u);
}

TEST_F(MidiInput, TestDatagrams) {
  // The zero byte that ends the port name is added as a char, and the MIDI part gets an explicit
  // length of 6, because its last byte is also zero and a plain C string would stop there.
  const std::string launch = std::string("@Launch") + '\0' + std::string("\x90\x3C\x64\x80\x3C\x00", 6);
  handle_midi_test_datagram(std::span(reinterpret_cast<const uint8_t*>(launch.data()), launch.size()));
  handle_midi_test_datagram(B{0xC0, 0x07, 0x90, 0x3C, 0x64});
  // A name with no zero byte after it gives no events at all. The total of four below is two from
  // the named datagram, two from the bare one and none from this.
  const std::string no_nul = "@Launch\x90\x3C\x64";
  handle_midi_test_datagram(std::span(reinterpret_cast<const uint8_t*>(no_nul.data()), no_nul.size()));
  const auto ev = env.shell.events_named("midi-in");
  ASSERT_EQ(ev.size(), 4u);
  const std::pair<const char*, const char*> want[] = {{"on", "Launch"}, {"off", "Launch"}, {"pc", "UDP Test"}, {"on", "UDP Test"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ev[i].payload["kind"], want[i].first);
    EXPECT_EQ(ev[i].payload["port"], want[i].second);
  }
}

// A press keeps the time it reached the machine; a stamp that makes no sense after a step of the wall clock
// leaves the message to be stamped when read.
TEST_F(MidiInput, WallStampsBecomeArrivals) {
  using std::chrono::milliseconds;
  // An age of 150 ms is accepted. A stamp one second in the future and one two seconds old are
  // both refused.
  const std::pair<milliseconds, std::optional<milliseconds>> cases[] = {
      {milliseconds(150), milliseconds(150)}, {milliseconds(-1000), std::nullopt}, {milliseconds(2000), std::nullopt}};
  for (const auto& [age, want] : cases) {
    const auto stamped = std::chrono::system_clock::now().time_since_epoch() - age;
    const auto sec = std::chrono::duration_cast<std::chrono::seconds>(stamped);
    const timespec stamp{static_cast<time_t>(sec.count()), static_cast<long>((stamped - sec).count())};
    const auto at = arrival_from_wall_stamp(stamp);
    ASSERT_EQ(at.has_value(), want.has_value()) << age.count();
    if (!want) continue;
    // Real time passes between making the stamp and converting it, which can only make the age
    // larger. The lower bound is therefore exact, while the upper one leaves 500 ms for a slow
    // machine.
    EXPECT_GE(env.clock.now() - *at, *want);
    EXPECT_LT(env.clock.now() - *at, *want + milliseconds(500));
  }
}

TEST(MidiPressPosition, SiblingPositionKeptWhenClose) {
  struct Case {
    bool running;
    double press;
    std::optional<int64_t> frame;
    double want_pos;
    int64_t want_frame;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The snapshot stands at 1000 with 30 fps, so two seconds are 60 frames: a press at 1060 is
  // still taken and one at 1100 is not. Without a given frame, the frame is the press position
  // rounded.
  const Case cases[] = {
      {true, 1010, std::nullopt, 1010, 1010},  // 10 frames away at 30 fps
      {true, 1100, std::nullopt, 1000, 1000},  // 100 away
      {true, 1060, 1059, 1060, 1059},          // exactly 2 s of frames, given frame wins
      {false, 1010, std::nullopt, 1000, 1000}, // stopped: the current position stands
      {true, inf, std::nullopt, 1000, 1000},
      {true, 1002.5, std::nullopt, 1002.5, 1003},  // halves away from zero
  };
  for (const auto& c : cases) {
    TimecodeSnapshot tc;
    tc.running = c.running;
    tc.pos = 1000;
    tc.frame = 1000;
    tc.fps = 30;
    apply_press_position(tc, PressPosition{c.press, c.frame});
    EXPECT_EQ(tc.pos, c.want_pos) << c.press;
    EXPECT_EQ(tc.frame, c.want_frame) << c.press;
  }
  TimecodeSnapshot near_zero;
  near_zero.running = true;
  near_zero.pos = 1;
  near_zero.fps = 30;
  // The press is 4.4 frames away from position 1, close enough to be taken, but a position below
  // zero is raised to zero.
  apply_press_position(near_zero, PressPosition{-3.4, std::nullopt});
  EXPECT_EQ(near_zero.pos, 0);
  EXPECT_EQ(near_zero.frame, 0);
}

// A message read late keeps the place of its arrival on a running timecode; a stopped one stays where it is.
TEST(MidiPressPosition, LateMessageMovedBackToItsArrival) {
  struct Case {
    bool running;
    double pos;
    double late_s;
    double want_pos;
    int64_t want_frame;
  };
  // 0.24 s at 25 fps is 6 frames, so 1000.5 becomes 994.5. The frame is rounded down to 994 here,
  // unlike the rounding to nearest for a press position. Going back 6 frames from 3 stops at 0,
  // and a negative or NaN delay changes nothing.
  const Case cases[] = {
      {true, 1000.5, 0.24, 994.5, 994},  // 6 frames at 25 fps
      {true, 1000.5, 0, 1000.5, 1000},
      {false, 1000, 0.24, 1000, 1000},
      {true, 3, 0.24, 0, 0},
      {true, 1000, -0.1, 1000, 1000},
      {true, 1000, std::numeric_limits<double>::quiet_NaN(), 1000, 1000},
  };
  for (const auto& c : cases) {
    TimecodeSnapshot tc;
    tc.running = c.running;
    tc.pos = c.pos;
    tc.frame = static_cast<int64_t>(c.pos);
    tc.fps = 25;
    move_to_arrival(tc, c.late_s);
    EXPECT_EQ(tc.pos, c.want_pos) << c.late_s;
    EXPECT_EQ(tc.frame, c.want_frame) << c.late_s;
  }
}

}  // namespace
}  // namespace ksrn

namespace ksrn {
namespace {

TEST(MidiTestPorts, PortValues) {
  // One leading plus sign and any leading zeros are accepted, and the value may run from 0 to
  // 65535. A space, a minus sign, a trailing letter or a text without digits gives no port.
  const std::pair<const char*, std::optional<uint16_t>> cases[] = {
      {"+9000", 9000}, {"9000", 9000}, {"0", 0},     {"65535", 65535},       {" 9000", std::nullopt},
      {"70000", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"12a", std::nullopt},
      {"000009000", 9000},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_test_port(text), want) << text;
}

}  // namespace
}  // namespace ksrn
