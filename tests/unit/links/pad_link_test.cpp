// The pad-light sibling's link on virtual time: up and down, presses with their pad descriptions, and the
// feedback lights.
#include "links/pad_link.h"

#include <gtest/gtest.h>

#include "links/pad_fetch.h"
#include "midi/midi_input.h"
#include "support/fake_shell.h"

namespace ksrn {
namespace {

using namespace std::chrono_literals;

// "midi-in" goes through the MIDI module's one handle, set once for this test program.
test::FakeShell& midi_shell() {
  // The shell is made on the first call and never deleted, so the handle given to the MIDI module
  // stays valid until the program ends.
  static test::FakeShell* shell = [] {
    auto* s = new test::FakeShell();
    set_midi_app_handle(AppHandle(s));
    return s;
  }();
  return *shell;
}

// The text is an owned copy because the socket callback receives just a view of the sender's
// bytes.
struct Sent {
  UdpAddr to;
  std::string bytes;
};

// Tests play the link's loop by hand: datagrams go in as text, time moves when the manual clock is
// advanced, and sends and fetches are recorded instead of reaching a network.
class PadLinkTest : public ::testing::Test {
 protected:
  // The clock and the flag stand before the link because members are built in this order and the
  // link is constructed from both.
  ManualClock clock;
  std::atomic<bool> up{false};
  PadLink link{clock, up};
  test::FakeShell shell;
  std::vector<Sent> sent;
  int fetches = 0;
  // Both loop functions share this time: handling a datagram may change it, and the state check
  // then decides from it whether the link is up.
  std::optional<MonoTime> last_heard;
  const UdpAddr sibling{kLoopbackIp, 47406};

  void SetUp() override {
    link.app.set(AppHandle(&shell));
    link.socket.set([this](const UdpAddr& to, std::string_view bytes) { sent.push_back({to, std::string(bytes)}); });
    link.peer = sibling;
    // Fetches are just counted, so no answer ever arrives by itself. Tests that need a fetched
    // layout set pads_version or call accept_pad_answer.
    link.start_fetch = [this] { ++fetches; };
    // This shell outlives the single test, so events of an earlier one would otherwise be counted
    // here.
    midi_shell().clear_events();
    MIDI_ENABLED.store(true);
  }
  void TearDown() override { MIDI_ENABLED.store(false); }

  // One datagram and the loop's check after it, as one pass of the loop does.
  void datagram(const std::string& text) {
    handle_pad_datagram(link, *parse_json(text), last_heard);
    update_pad_link_state(link, last_heard);
  }
  // A pass in which nothing arrived, which is how the link notices that its time has run out.
  void pass() { update_pad_link_state(link, last_heard); }
  std::vector<std::string> link_events() {
    std::vector<std::string> out;
    for (const auto& e : shell.events_named("lanternix-link")) out.push_back(e.payload.dump());
    return out;
  }
  std::vector<Json> midi_in() {
    std::vector<Json> out;
    for (const auto& e : midi_shell().events_named("midi-in")) out.push_back(e.payload);
    return out;
  }
  std::vector<std::string> sent_texts() {
    std::vector<std::string> out;
    for (const auto& s : sent) out.push_back(s.bytes);
    return out;
  }
};

TEST(PadMessages, HelloAndFeedback) {
  EXPECT_EQ(pad_hello_message(true, false), R"({"app":"Kestrune","rec":true,"run":false,"t":"hello","ver":"3.1.1"})");
  // A note's off message has no "v", while a control is switched off by sending the value 0.
  EXPECT_EQ(pad_feedback_message("n", 1, 60, true), R"({"ch":1,"k":"on","n":60,"t":"fb","v":127})");
  EXPECT_EQ(pad_feedback_message("n", 1, 60, false), R"({"ch":1,"k":"off","n":60,"t":"fb"})");
  EXPECT_EQ(pad_feedback_message("cc", 16, 7, true), R"({"ch":16,"k":"cc","n":7,"t":"fb","v":127})");
  EXPECT_EQ(pad_feedback_message("cc", 16, 7, false), R"({"ch":16,"k":"cc","n":7,"t":"fb","v":0})");
}

TEST(PadPeerAddr, FromTheEnvironment) {
  // A leading plus is accepted. Zero, a number above 65535, trailing letters, an empty text and an
  // unset variable all give the default port 47406.
  const std::vector<std::pair<const char*, uint16_t>> cases = {
      {"+900", 900}, {"0", 47406}, {"+", 47406}, {"70000", 47406}, {"", 47406}, {"12a", 47406}, {nullptr, 47406}};
  for (const auto& [value, want] : cases) {
    if (value) setenv("KSRN_LANTERNIX_PORT", value, 1); else unsetenv("KSRN_LANTERNIX_PORT");
    EXPECT_EQ(pad_peer_addr(), (UdpAddr{kLoopbackIp, want})) << (value ? value : "(unset)");
  }
  unsetenv("KSRN_LANTERNIX_PORT");
}

TEST(PadPressBytes, Table) {
  using B = std::array<uint8_t, 3>;
  // The first byte joins the kind with the channel less one, so pb on channel 2 gives 0xE1. A bend
  // value is split into seven-bit halves, low half first: 8192 is 64 times 128 plus 0, giving 0
  // and 64. A release's value is dropped, so 99 becomes 0.
  const std::vector<std::pair<std::string, std::optional<B>>> cases = {
      {R"({"k":"on","ch":1,"n":60})", B{0x90, 60, 0}},
      {R"({"k":"pb","ch":2,"v":8192})", B{0xE1, 0, 64}},
      {R"({"k":"pb","ch":2,"v":16383})", B{0xE1, 127, 127}},
      {R"({"k":"pb","ch":2,"v":16384})", std::nullopt},
      {R"({"k":"off","ch":16,"n":5,"v":99})", B{0x8F, 5, 0}},
      {R"({"k":"cc","ch":3,"n":7,"v":127})", B{0xB2, 7, 127}},
      {R"({"k":"cc","ch":3,"n":7,"v":128})", std::nullopt},
      {R"({"k":"on","ch":0})", std::nullopt},
      {R"({"k":"on","ch":17})", std::nullopt},
      {R"({"k":"on"})", std::nullopt},
      {R"({"k":"pb","ch":1,"n":128})", std::nullopt},
      {R"({"k":"on","ch":1,"n":-1,"v":2.5})", B{0x90, 0, 0}},
      {R"({"k":"pc","ch":1})", std::nullopt},
  };
  // Values too large refuse the press, even an "n" of 128 on a bend, which doesn't use it. A
  // negative or fractional value counts as 0 instead, as does a missing one.
  for (const auto& [text, want] : cases) EXPECT_EQ(pad_press_bytes(*parse_json(text)), want) << text;
}

TEST_F(PadLinkTest, WelcomeKeepsTheLinkUpForThreeSeconds) {
  // A bare welcome is enough: the application name and the HTTP port take their defaults, and the
  // fetch starts because no pads version is known.
  datagram(R"({"t":"welcome"})");
  EXPECT_TRUE(up.load());
  EXPECT_EQ(link_events(), std::vector<std::string>{
                               R"({"connected":true,"app":"Lanternix","ver":"","layout":"","controller":"","pads":0,"presses":0})"});
  EXPECT_EQ(fetches, 1);
  EXPECT_EQ(link.http_port.load(), 47407);

  datagram(R"({"t":"welcome","http":47999,"sv":4})");
  EXPECT_EQ(link.http_port.load(), 47999);
  EXPECT_EQ(fetches, 2) << "no pads fetched yet since the link came up";
  // Stands in for a finished fetch, since the counting stub never stores a version.
  link.pads_version = 4;
  // Ports 0 and 70000 are ignored and the last good one stays. Neither welcome fetches: the first
  // names the known version, the second names none.
  datagram(R"({"t":"welcome","http":0,"sv":4})");
  datagram(R"({"t":"welcome","http":70000})");
  EXPECT_EQ(fetches, 2);
  EXPECT_EQ(link.http_port.load(), 47999);
  datagram(R"({"t":"welcome","sv":5,"app":"Lanternix","ver":"1.2"})");
  EXPECT_EQ(fetches, 3);
  EXPECT_EQ(link_events().size(), 2u) << "a changed version while up is reported";

  // The limit is exact: at 2999 ms after the last welcome the link is still up, at 3000 ms it is
  // down. Going down also forgets the pads version, so the next welcome fetches again.
  clock.advance(2999ms);
  pass();
  EXPECT_TRUE(up.load());
  clock.advance(1ms);
  pass();
  EXPECT_FALSE(up.load());
  EXPECT_EQ(link.pads_version.load(), kNoPadsVersion);
  EXPECT_EQ(link_events().back(),
            R"({"connected":false,"app":"Lanternix","ver":"1.2","layout":"","controller":"","pads":0,"presses":0})");
}

TEST_F(PadLinkTest, ByeTakesTheLinkDownInTheSamePass) {
  datagram(R"({"t":"welcome","app":"L","ver":"9"})");
  ASSERT_TRUE(accept_pad_answer(link, R"({"layout":{"name":"Desk","controller":"APC"},"pads":[{"key":"n:1:1"}]})"));
  datagram(R"({"t":"bye"})");
  EXPECT_FALSE(up.load());
  // The closing event still names the last layout and its pad count; going down doesn't blank
  // them.
  EXPECT_EQ(link_events().back(),
            R"({"connected":false,"app":"L","ver":"9","layout":"Desk","controller":"APC","pads":1,"presses":0})");
}

TEST_F(PadLinkTest, PressesNeedTheLinkAndTheSwitch) {
  // This press comes before any welcome and the next one while MIDI is switched off. Both are
  // dropped and not counted.
  datagram(R"({"t":"press","k":"on","ch":1,"n":60,"v":100})");
  datagram(R"({"t":"welcome"})");
  MIDI_ENABLED.store(false);
  datagram(R"({"t":"press","k":"on","ch":1,"n":60,"v":100})");
  EXPECT_TRUE(midi_in().empty());
  EXPECT_EQ(link.presses.load(), 0u);

  MIDI_ENABLED.store(true);
  datagram(R"({"t":"press","k":"on","ch":1,"n":60,"v":100})");
  // Channel 0 yields no MIDI bytes, so this press neither raises an event nor adds to the count.
  datagram(R"({"t":"press","k":"on","ch":0,"n":60,"v":100})");
  const auto events = midi_in();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["kind"], "on");
  EXPECT_EQ(events[0]["ch"], 1);
  EXPECT_EQ(events[0]["num"], 60);
  EXPECT_EQ(events[0]["val"], 100);
  EXPECT_EQ(events[0]["port"], "Vantorel MIDI Pad");
  EXPECT_EQ(events[0]["link"], "lanternix");
  EXPECT_FALSE(events[0].contains("pad"));
  EXPECT_EQ(link.presses.load(), 1u);
}

TEST_F(PadLinkTest, PadDescriptionOnlyWhenNewOrChanged) {
  datagram(R"({"t":"welcome"})");
  const std::string press = R"({"t":"press","k":"on","ch":1,"n":60,"v":1,"pad":{"key":"n:1:60","name":"Kick"}})";
  const auto pads_passed = [&] {
    std::vector<bool> out;
    for (const auto& e : midi_in()) out.push_back(e.contains("pad"));
    return out;
  };
  // The description travels with the first press, is left out of the identical second one and
  // returns when the name changes to Snare. The last press has an invalid key: it is still passed
  // on, but without its description.
  datagram(press);
  datagram(press);
  datagram(R"({"t":"press","k":"on","ch":1,"n":60,"v":1,"pad":{"key":"n:1:60","name":"Snare"}})");
  datagram(R"({"t":"press","k":"on","ch":1,"n":60,"v":1,"pad":{"key":"x:1:60","name":"Bad"}})");
  EXPECT_EQ(pads_passed(), (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(midi_in()[0]["pad"].dump(), R"({"key":"n:1:60","name":"Kick"})");

  midi_shell().clear_events();
  (void)pad_link_pads(link);  // the front end re-reads the pads: descriptions travel again
  datagram(press);
  // Losing the link also makes descriptions travel again, so the same press carries its pad once
  // more after the new welcome.
  clock.advance(3s);
  pass();
  datagram(R"({"t":"welcome"})");
  datagram(press);
  EXPECT_EQ(pads_passed(), (std::vector<bool>{true, true}));
}

TEST_F(PadLinkTest, PadsAnnouncementFetchesUnlessTheVersionIsKnown) {
  datagram(R"({"t":"pads"})");
  EXPECT_EQ(fetches, 0) << "not before a welcome";
  datagram(R"({"t":"welcome"})");
  link.pads_version = 7;
  link.fetch_failed_at = clock.now();
  // Version 7 is already held, so the count stays at the 1 from the welcome and the pause after
  // the failure stays too.
  datagram(R"({"t":"pads","sv":7})");
  EXPECT_EQ(fetches, 1);
  EXPECT_TRUE(link.fetch_failed_at.has_value());
  datagram(R"({"t":"pads","sv":8})");
  EXPECT_EQ(fetches, 2);
  EXPECT_FALSE(link.fetch_failed_at.has_value()) << "an announcement lifts the pause after a failure";
}

TEST_F(PadLinkTest, LightsAndDarkens) {
  pad_link_light(link, "n:1:60", true);
  EXPECT_TRUE(sent.empty()) << "nothing while the link is down";
  datagram(R"({"t":"welcome"})");
  pad_link_light(link, "n:1:60", true);
  pad_link_light(link, "n:1:60", false);
  // The pad is already dark, so the second request sends nothing.
  pad_link_light(link, "n:1:60", false);
  pad_link_light(link, "cc:16:7", true);
  // A bend has no light, and the other keys have a bad kind, channel or number or a missing part.
  // 256 would wrap to 0 in a single byte, so the range has to be checked before narrowing.
  for (const auto* bad : {"pb:1:0", "n:0:1", "n:17:1", "n:1:128", "x:1:1", "n:1", "n::1", "n:1:256"})
    pad_link_light(link, bad, true);
  // Lighting reads keys more loosely than is_valid_pad_key: the plus sign and the extra part are
  // tolerated, giving channel 2, note 7.
  pad_link_light(link, "n:+2:007:extra", true);
  EXPECT_EQ(sent_texts(), (std::vector<std::string>{R"({"ch":1,"k":"on","n":60,"t":"fb","v":127})",
                                                    R"({"ch":1,"k":"off","n":60,"t":"fb"})",
                                                    R"({"ch":16,"k":"cc","n":7,"t":"fb","v":127})",
                                                    R"({"ch":2,"k":"on","n":7,"t":"fb","v":127})"}));
  for (const auto& s : sent) EXPECT_EQ(s.to, sibling);

  sent.clear();
  // Pads still lit get an off message; n:1:60 was darkened before and gets none. The memory is
  // emptied on the way, so a second call sends nothing.
  pad_link_dark(link);
  EXPECT_EQ(sent_texts(), (std::vector<std::string>{R"({"ch":16,"k":"cc","n":7,"t":"fb","v":0})",
                                                    R"({"ch":2,"k":"off","n":7,"t":"fb"})"}));
  sent.clear();
  pad_link_dark(link);
  EXPECT_TRUE(sent.empty());
}

TEST_F(PadLinkTest, AtMost1024LitPadsAreRemembered) {
  datagram(R"({"t":"welcome"})");
  // Eight channels of 128 notes fill the memory to exactly 1024, so the control lit next is the
  // first one over.
  for (int ch = 1; ch <= 8; ++ch)
    for (int n = 0; n < 128; ++n) pad_link_light(link, "n:" + std::to_string(ch) + ":" + std::to_string(n), true);
  pad_link_light(link, "cc:9:1", true);
  EXPECT_EQ(sent.size(), 1025u);
  EXPECT_EQ(sent.back().bytes, R"({"ch":9,"k":"cc","n":1,"t":"fb","v":127})");
  sent.clear();
  pad_link_dark(link);
  EXPECT_EQ(sent.size(), 1024u) << "the 1025th was sent but not remembered";
}

TEST_F(PadLinkTest, DarkWhileDownForgetsWithoutSending) {
  datagram(R"({"t":"welcome"})");
  pad_link_light(link, "n:1:60", true);
  // The link times out while the pad is still remembered as lit.
  clock.advance(3s);
  pass();
  sent.clear();
  pad_link_dark(link);
  EXPECT_TRUE(sent.empty());
}

TEST_F(PadLinkTest, ByeAtQuitDarkensFirst) {
  datagram(R"({"t":"welcome"})");
  pad_link_light(link, "n:3:1", true);
  sent.clear();
  // The off messages have to precede the bye, which ends the link on which they are sent.
  pad_link_send_bye(link);
  EXPECT_EQ(sent_texts(), (std::vector<std::string>{R"({"ch":3,"k":"off","n":1,"t":"fb"})", R"({"t":"bye"})"}));
  EXPECT_EQ(sent.back().to, pad_peer_addr());

  PadLink no_socket{clock, up};
  pad_link_send_bye(no_socket);  // nothing to send through, nothing happens
}

}  // namespace
}  // namespace ksrn
