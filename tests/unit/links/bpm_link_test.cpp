// The tempo sibling's datagrams on virtual time: linking, replacing, expiry, presses and the state push.
#include "links/bpm_link.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "support/fake_shell.h"

namespace ksrn {
namespace {

using namespace std::chrono_literals;

struct Sent {
  UdpAddr to;
  std::string bytes;
};

class BpmLinkTest : public ::testing::Test {
 protected:
  ManualClock clock;
  // The link reads time from the manual clock, so silence grows only when a test advances it and
  // limits can be checked to the nanosecond.
  BpmLink link{clock};
  test::FakeShell shell;
  AppHandle app{&shell};
  std::vector<Sent> sent;
  // The bytes arrive as a view, so they are copied into an owned string that tests can still read
  // after the call.
  SendTo send = [this](const UdpAddr& to, std::string_view bytes) { sent.push_back({to, std::string(bytes)}); };
  const UdpAddr a{kLoopbackIp, 50001};
  const UdpAddr b{kLoopbackIp, 50002};

  // The parse result is dereferenced unchecked, so the text passed here must be valid JSON.
  void datagram(const std::string& text, const UdpAddr& from) {
    handle_bpm_datagram(link, app, send, *parse_json(text), from);
  }
  // Returns the payloads of the link events in the order they were emitted. They are compared as
  // text, so the order of the keys counts too.
  std::vector<std::string> link_events() {
    std::vector<std::string> out;
    for (const auto& e : shell.events_named("bpm-link")) out.push_back(e.payload.dump());
    return out;
  }
};

TEST_F(BpmLinkTest, HelloLinksAndIsWelcomedEveryTime) {
  // The port is set before the hello because the welcome carries it as "http".
  link.http_port = 47405;
  datagram(R"({"t":"hello"})", a);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].to, a);
  EXPECT_EQ(sent[0].bytes, R"({"app":"Kestrune","http":47405,"sv":0,"t":"welcome","ver":"3.1.1"})");
  EXPECT_EQ(link_events(), std::vector<std::string>{R"({"connected":true,"app":"Pulsdrift","ver":"","presses":0})"});

  clock.advance(1s);
  // The second hello brings a new version, which shows in the status at once although no event
  // announces it.
  datagram(R"({"t":"hello","app":"Pulsdrift","ver":"2.0"})", a);
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_EQ(link_events().size(), 1u) << "a hello from the linked peer refreshes it without an event";
  EXPECT_EQ(bpm_link_status(link).dump(), R"({"connected":true,"app":"Pulsdrift","ver":"2.0","presses":0})");
}

TEST_F(BpmLinkTest, NamesAreCutByCharacters) {
  // Each é takes two bytes, so 50 of them make 100 bytes. The name is cut to 40 characters, which
  // is 80 bytes; a cut at 40 bytes would leave only 20 characters. The version is cut to 20.
  std::string app, ver;
  for (int i = 0; i < 50; ++i) app += "\xC3\xA9";  // é, two bytes each
  for (int i = 0; i < 30; ++i) ver += "9";
  datagram(R"({"t":"hello","app":")" + app + R"(","ver":")" + ver + R"("})", a);
  const Json s = bpm_link_status(link);
  EXPECT_EQ(s["app"].get<std::string>(), app.substr(0, 80));
  EXPECT_EQ(s["ver"].get<std::string>(), ver.substr(0, 20));
}

TEST_F(BpmLinkTest, SecondSiblingWaitsUntilTheFirstFallsSilent) {
  datagram(R"({"t":"hello","app":"one"})", a);
  clock.advance(1s);
  datagram(R"({"t":"hello","app":"two"})", b);
  EXPECT_EQ(sent.size(), 1u) << "no welcome while the first was heard 1 s ago";
  EXPECT_EQ(bpm_link_status(link)["app"], "one");

  // The first peer was last heard at 0 s and it is now 3 s, past the 2.5 s limit. The second one's
  // hello takes the link over by itself, without a call to expire_bpm_peer, and adds one event
  // rather than a disconnect followed by a connect.
  clock.advance(2s);  // the first is 3 s silent
  datagram(R"({"t":"hello","app":"two"})", b);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].to, b);
  EXPECT_EQ(bpm_link_status(link)["app"], "two");
  EXPECT_EQ(link_events().size(), 2u);

  datagram(R"({"t":"bye"})", a);
  EXPECT_EQ(bpm_link_status(link)["connected"], true) << "a bye from the replaced peer's address is ignored";
  datagram(R"({"t":"bye"})", b);
  EXPECT_EQ(link_events().back(), R"({"connected":false,"app":"","ver":"","presses":0})");
}

TEST_F(BpmLinkTest, PeerSendingOnlyPressesExpiresAfterTwoAndAHalfSeconds) {
  datagram(R"({"t":"hello"})", a);
  clock.advance(2500ms);
  // The press is counted but does not renew the peer's time, which still runs from the hello. One
  // nanosecond past 2.5 s the peer expires, and the count of 1 outlives it in the event. A second
  // expiry finds no peer and returns false.
  datagram(R"({"t":"press","k":"on"})", a);
  EXPECT_FALSE(expire_bpm_peer(link, app)) << "exactly 2.5 s is not yet silent";
  clock.advance(1ns);
  EXPECT_TRUE(expire_bpm_peer(link, app));
  EXPECT_EQ(link_events().back(), R"({"connected":false,"app":"","ver":"","presses":1})");
  EXPECT_FALSE(expire_bpm_peer(link, app));
}

TEST_F(BpmLinkTest, OnlyTheLinkedPeersPressesCount) {
  // None of the first presses counts: this one comes before any link, the next from an address
  // that is not the peer's, and the last two have a kind that is unknown or absent.
  datagram(R"({"t":"press","k":"on"})", a);
  EXPECT_EQ(link.presses.load(), 0u);
  datagram(R"({"t":"hello"})", a);
  datagram(R"({"t":"press","k":"on"})", b);
  datagram(R"({"t":"press","k":"pb"})", a);
  datagram(R"({"t":"press"})", a);
  EXPECT_EQ(link.presses.load(), 0u);
  datagram(R"({"t":"press","k":"cc","pos":12.5,"frame":12})", a);
  EXPECT_EQ(link.presses.load(), 1u);
  EXPECT_EQ(link_events().size(), 1u) << "presses emit nothing";
}

TEST(BpmPressBytes, Table) {
  using B = std::array<uint8_t, 3>;
  // Channels run from 1 to 16 and go into the low four bits less one, so 3 gives 0x82. Zero is
  // raised to 1 and 99 lowered to 16, while a negative, fractional, text or absent value falls
  // back to 16. Notes follow the same pattern with 127 as the top and 36 as the fallback. A
  // note-on velocity of 0 becomes 1, because MIDI reads a note-on at 0 as a note-off; a note-off
  // is sent with 0 whatever `v` says.
  const std::vector<std::pair<std::string, std::optional<B>>> cases = {
      {R"({"k":"on","ch":0,"n":200,"v":0})", B{0x90, 127, 1}},
      {R"({"k":"on"})", B{0x9F, 36, 127}},
      {R"({"k":"off","ch":3,"n":60,"v":90})", B{0x82, 60, 0}},
      {R"({"k":"cc","ch":16,"n":7,"v":64})", B{0xBF, 7, 64}},
      {R"({"k":"cc","ch":99,"n":-1,"v":1.5})", B{0xBF, 36, 127}},
      {R"({"k":"on","ch":2.0,"n":"5"})", B{0x9F, 36, 127}},
      {R"({"k":"on","ch":-3})", B{0x9F, 36, 127}},
      {R"({"k":"pb"})", std::nullopt},
      {R"({"k":1})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(bpm_press_bytes(*parse_json(text)), want) << text;
}

TEST_F(BpmLinkTest, StatePushRaisesTheVersionOnChangeOnly) {
  store_bpm_state(link, R"({"playingFolderId":"f2"})");
  // The same text again is no change, so the version stays at 1 after two pushes.
  store_bpm_state(link, R"({"playingFolderId":"f2"})");
  EXPECT_EQ(link.state_version.load(), 1u);
  EXPECT_EQ(*bpm_state_text(link), R"({"playingFolderId":"f2"})");
  store_bpm_state(link, "not json");
  EXPECT_EQ(link.state_version.load(), 2u);
  EXPECT_EQ(link.playing_folder, "f2") << "a text that is not JSON keeps the folder";
  // Valid JSON whose folder is not a string clears the folder, unlike a text that cannot be
  // parsed.
  store_bpm_state(link, R"({"playingFolderId":3})");
  EXPECT_EQ(link.playing_folder, std::nullopt);
}

TEST_F(BpmLinkTest, ClockMessageUnderTheInternalClock) {
  const Json first = *parse_json(bpm_clock_message(link, 1));
  EXPECT_EQ(first["folder"], nullptr);
  EXPECT_EQ(first["seq"], 1);
  EXPECT_EQ(first["src"], "clock");
  EXPECT_EQ(first["t"], "clk");
  EXPECT_EQ(first["run"], false);
  // Checked on the raw text, since the parsed number would not show whether the age was written as
  // 0.0 or as 0.
  EXPECT_NE(bpm_clock_message(link, 1).find(R"({"age":0.0,"folder":null,"fps":)"), std::string::npos);

  store_bpm_state(link, R"({"playingFolderId":"f2"})");
  const Json second = *parse_json(bpm_clock_message(link, 2));
  EXPECT_EQ(second["folder"], "f2");
  EXPECT_EQ(second["sv"], 1);
}

TEST(BpmUdpPort, FromTheEnvironment) {
  // A leading plus and port 0 are accepted. A negative, a lone sign, a number above 65535,
  // trailing letters, an empty text and an unset variable all give the default.
  const std::vector<std::pair<const char*, uint16_t>> cases = {
      {"+900", 900}, {"0", 0}, {"-1", 47404}, {"+", 47404}, {"65536", 47404}, {"4x", 47404}, {"", 47404}, {nullptr, 47404}};
  for (const auto& [value, want] : cases) {
    // The null row stands for an unset variable; setenv needs a real string, so that row removes
    // it instead.
    if (value) setenv("KSRN_BPM_PORT", value, 1); else unsetenv("KSRN_BPM_PORT");
    EXPECT_EQ(bpm_udp_port(), want) << (value ? value : "(unset)");
  }
  // The environment is shared by the whole process, so the variable must not stay set for tests
  // that run later.
  unsetenv("KSRN_BPM_PORT");
}

}  // namespace
}  // namespace ksrn
