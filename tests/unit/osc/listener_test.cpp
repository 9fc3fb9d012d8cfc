// Listener slots (busy port, start failure, take-over between the two slots), hostile datagrams, and the
// texts "osc-in" gives each argument.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "commands_support.h"
#include "loopback.h"
#include "osc/listener_slot.h"
#include "util/thread_name.h"

namespace ksrn {
namespace {

// Copies by the string's length, so zero bytes inside an OSC packet survive.
std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The holder keeps its socket open for the whole test, so every bind attempt fails. Port 0 is
// refused with a text of its own, and the status still shows 0 as the input port after both
// failures.
TEST(OscListener, BusyPortAnswersAfterTheAttempts) {
  test::FakeShell shell;
  test::UdpReceiver holder;  // another program on the port
  const Answer a = test::invoke(shell, "osc_start_listener", {{"port", holder.port()}});
  EXPECT_EQ(a.error, "cannot listen on UDP port " + std::to_string(holder.port()) + ": Address already in use (os error 98)");
  EXPECT_EQ(test::invoke(shell, "osc_start_listener", {{"port", 0}}).error, "OSC input port 0 is not valid");
  EXPECT_EQ(test::invoke(shell, "osc_status").value.dump(), "[0,null,0]");
}

TEST(OscListener, ThreadStartFailureEmptiesTheSlotAndALaterStartWorks) {
  OscListenerSlot slot;
  ListenerEnv env = default_listener_env();
  // Stands in for a system out of threads: the exception must come back from open as text, not
  // escape to the caller.
  env.spawn = [](std::string, std::function<void()>) -> std::thread {
    throw std::system_error(EAGAIN, std::generic_category());
  };
  const uint16_t port = test::free_udp_port();
  EXPECT_EQ(slot.open(port, {}, 1, env), "cannot start OSC listener thread: Resource temporarily unavailable (os error 11)");
  EXPECT_EQ(slot.port(), 0);
  // Opening the same port again works only if the failed start released its socket.
  EXPECT_EQ(slot.open(port, {}, 1, default_listener_env()), "");
  EXPECT_EQ(slot.port(), port);
  // The failing spawn is passed on purpose: an empty answer shows that no new thread was tried.
  EXPECT_EQ(slot.open(port, {}, 1, env), "");  // already running there: nothing changes
  slot.stop();
}

// Each step builds on the one before. osc_res_listen answers the port it now holds, or 0 for none.
// The input listener can take port a from the feedback listener, but not the other way round, and
// closing the feedback slot leaves the input running.
TEST(OscListener, InputAndFeedbackSlotsHandOverThePort) {
  test::FakeShell shell;
  const uint16_t a = test::free_udp_port();
  const uint16_t b = test::free_udp_port();
  EXPECT_EQ(test::invoke(shell, "osc_res_listen", {{"port", a}}).value, a);
  // The input listener takes the feedback listener's port within its 20 attempts.
  EXPECT_TRUE(test::invoke(shell, "osc_start_listener", {{"port", a}}).ok());
  EXPECT_EQ(test::invoke(shell, "osc_status").value.dump(), "[" + std::to_string(a) + ",null,0]");
  EXPECT_EQ(test::invoke(shell, "osc_res_listen", {{"port", a}}).value, 0);
  EXPECT_EQ(test::invoke(shell, "osc_res_listen", {{"port", b}}).value, b);
  EXPECT_EQ(test::invoke(shell, "osc_res_listen", {{"port", 0}}).value, 0);
  EXPECT_EQ(test::invoke(shell, "osc_status").value.dump(), "[" + std::to_string(a) + ",null,0]");
}

TEST(OscListener, HostileDatagramsAreDroppedAndTheListenerGoesOn) {
  test::FakeShell shell;
  const uint16_t port = test::free_udp_port();
  ASSERT_TRUE(test::invoke(shell, "osc_start_listener", {{"port", port}}).ok());
  // Forwarding is switched on so that accepted messages show up as "osc-in" events, which is how
  // the test sees what got through.
  ASSERT_TRUE(test::invoke(shell, "osc_set_forward", {{"on", true}}).ok());
  test::UdpReceiver peer;
  // Twelve bytes: a padded address, a padded type tag string and the big-endian integer 7.
  const std::string ok("/ok\0,i\0\0\0\0\0\x07", 12);
  const std::vector<std::string> hostile = {
      std::string("/a\0\0,i\0\0\0\0", 10),                        // truncated argument
      std::string("/a\0,i\0\0\0\0\0\x01", 11),                     // bad padding
      std::string("/a\0\0,q\0\0", 8),                              // unknown type tag
      std::string("/a\0\0,s\0\0abcd", 12),                         // unterminated string
      std::string("#bundle\0\0\0\0\0\0\0\0\x01\0\0\0\x40", 20),    // element larger than the datagram
      std::string("#bundle\0\0\0\0\0\0\0\0\x01\0\0\0\x03/a\0", 24),  // element size not a multiple of 4
      std::string("#bundle\0\0\0\0", 12),                          // no time tag
      std::string(65000, '#'),
      std::string("\0\0\0\0", 4),
  };
  for (const auto& d : hostile) peer.send_to(port, bytes(d));
  // Bundles nested far beyond the limit: each level wraps the one inside.
  std::string deep = ok;
  for (int i = 0; i < 2000; ++i) {
    const uint32_t n = static_cast<uint32_t>(deep.size());
    // Each level adds 20 bytes: a 16-byte bundle header and the big-endian size of what it wraps.
    // After 2000 levels the packet has 40,012 bytes, which still fits in one UDP datagram.
    deep = std::string("#bundle\0\0\0\0\0\0\0\0\x01", 16) + std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + deep;
  }
  peer.send_to(port, bytes(deep));
  // Sent last, so its event proves that the listener survived everything before it; an event from
  // an earlier packet would come first and fail the address check.
  peer.send_to(port, bytes(ok));
  const auto events = test::wait_events(shell, "osc-in", 1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["address"], "/ok");
  EXPECT_EQ(events[0].payload["args"], Json::array({"7"}));
  // Dropped datagrams count for their sender too: nine hostile ones, the deep bundle and the good
  // message make 11.
  EXPECT_EQ(test::invoke(shell, "osc_sources").value[0]["count"], hostile.size() + 2);
}

TEST(OscListener, ResolumeLookingSendersAreMarked) {
  test::FakeShell shell;
  const uint16_t port = test::free_udp_port();
  ASSERT_TRUE(test::invoke(shell, "osc_start_listener", {{"port", port}}).ok());
  test::UdpReceiver peer;
  peer.send_to(port, bytes(std::string("/composition/layers/1\0\0\0,\0\0\0", 28)));
  peer.send_to(port, bytes(std::string("/x\0\0,\0\0\0", 8)));
  Json s;
  // Polls until both datagrams are counted; stopping after the first would not show that the mark
  // outlasts the second.
  for (int i = 0; i < 200; ++i) {
    s = test::invoke(shell, "osc_sources").value;
    if (!s.empty() && s[0]["port"] == peer.port() && s[0]["count"].get<int>() >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0]["port"], peer.port());
  EXPECT_EQ(s[0]["resolume"], true);  // sticky: the later plain message leaves the mark
}

TEST(OscSources, AgesAndPruning) {
  ManualClock clock;
  OscSources sources;
  sources.note("10.0.0.7", 7000, false, clock.now());
  clock.advance(milliseconds(119900));
  sources.note("10.0.0.8", 7000, false, clock.now());
  EXPECT_EQ(sources.status_json(clock.now()).size(), 2u);  // heard 119.9 s ago
  clock.advance(milliseconds(100));
  const Json s = sources.status_json(clock.now());
  ASSERT_EQ(s.size(), 1u);  // 120.0 s: gone from the answer
  EXPECT_EQ(s[0].dump(), R"({"ip":"10.0.0.8","port":7000,"agoMs":100,"count":1,"resolume":false})");
  // The address of the first bundled message starts at byte 20, after the 16-byte header and the
  // size. That size says 16 while 14 bytes follow, so the check must not depend on a complete
  // packet.
  EXPECT_TRUE(looks_like_resolume(reinterpret_cast<const uint8_t*>("#bundle\0\0\0\0\0\0\0\0\0\0\0\0\x10/composition/x"), 34));
  EXPECT_TRUE(looks_like_resolume(reinterpret_cast<const uint8_t*>("/composition"), 12));
  EXPECT_FALSE(looks_like_resolume(reinterpret_cast<const uint8_t*>("/compositio"), 11));
}

TEST(OscSources, ManyAddressesTakeThePlaceOfTheLongestSilent) {
  ManualClock clock;
  OscSources sources;
  for (int i = 0; i < 300; ++i) {
    sources.note("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250), 7000, false, clock.now());
    clock.advance(milliseconds(1));
  }
  sources.note("10.1.0.50", 7000, false, clock.now());  // known: takes no one's place
  const Json s = sources.status_json(clock.now());
  ASSERT_EQ(s.size(), 256u);
  EXPECT_EQ(s[0]["ip"], "10.1.0.50");
  EXPECT_EQ(s[1]["ip"], "10.1.1.49");
  EXPECT_EQ(s[255]["ip"], "10.1.0.44");  // the 44 heard first have gone
}

// Numbers are written in full, without an exponent, using the fewest digits that identify the
// value at the width of its tag. So 'f' holding 0.1f, which is 0.10000000149 as a double, gives
// "0.1". The spelling is pinned too: "NaN" in mixed case, "-inf" in lower case, and the tags T and
// F as "1" and "0".
TEST(OscInTexts, ArgumentTable) {
  const auto value = [](char tag, int64_t i, double f, std::string str = {}) {
    OscValue v;
    v.tag = tag;
    v.i = i;
    v.f = f;
    v.s = std::move(str);
    return v;
  };
  struct Case {
    OscValue v;
    const char* text;
  } cases[] = {
      {value('i', -3, 0), "-3"},
      {value('i', INT32_MIN, 0), "-2147483648"},
      {value('h', INT64_MAX, 0), "9223372036854775807"},
      {value('f', 0, 1.0), "1"},
      {value('f', 0, 0.5), "0.5"},
      {value('f', 0, double(0.1f)), "0.1"},  // shortest for the 32-bit value, not 0.100000001
      {value('f', 0, double(1.5e-5f)), "0.000015"},
      {value('f', 0, 1e20), "100000000000000000000"},
      {value('f', 0, NAN), "NaN"},
      {value('f', 0, -INFINITY), "-inf"},
      {value('d', 0, 0.1), "0.1"},
      {value('d', 0, 1e-7), "0.0000001"},
      {value('s', 0, 0, "a b"), "a b"},
      {value('T', 0, 0), "1"},
      {value('F', 0, 0), "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(osc_value_text(c.v), c.text) << c.v.tag << " " << c.text;
}

}  // namespace
}  // namespace ksrn
