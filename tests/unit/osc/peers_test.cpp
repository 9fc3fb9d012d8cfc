// Real OSC peers on loopback: liblo's oscdump/oscsend and the npm `osc` package decode what we send and
// send what our listener forwards as "osc-in".
#include <gtest/gtest.h>

#include "commands_support.h"
#include "loopback.h"
#include "osc/listener_flags.h"

namespace ksrn {
namespace {

using test::ChildProcess;
using test::FakeShell;
using test::invoke;

// Runs real OSC programs as child processes against the commands, which are invoked through a
// FakeShell. Two tests send with osc_send and look for the decoded message in the peer's output;
// the other two start the listener, switch forwarding on, let a peer send and read the "osc-in"
// events. UDP does not tell a sender whether anyone is listening, so the receiving side has to be
// up before the message that counts is sent.
const Json kArgs = *parse_json(
    R"([{"type":"int","value":1},{"type":"float","value":0.5},{"type":"string","value":"x"},{"type":"bool","value":true}])");

// The spaces around the host are deliberate input: the message arrives only if osc_send trims
// them.
Json send_args(uint16_t port, const std::string& address, Json args) {
  return Json{{"host", " 127.0.0.1 "}, {"port", port}, {"address", address}, {"args", std::move(args)}};
}

TEST(OscPeers, OscdumpDecodesWhatWeSend) {
  FakeShell shell;
  const uint16_t port = test::free_udp_port();
  ChildProcess dump({"oscdump", "-L", std::to_string(port)});
  ASSERT_TRUE(dump.started());
  // oscdump prints nothing until the first message: send until the first line shows it is listening.
  bool heard = false;
  // Messages sent before oscdump has bound its port are lost, so one is sent on each round, for at
  // most 40 rounds. Each of these sends still has to report success.
  for (int i = 0; i < 40 && !heard; ++i) {
    const Answer a = invoke(shell, "osc_send", send_args(port, "/ping", Json::array()));
    ASSERT_TRUE(a.ok()) << a.error;
    heard = dump.wait_for_output("/ping", 100);
  }
  ASSERT_TRUE(heard);
  const Answer a = invoke(shell, "osc_send", send_args(port, "/a", kArgs));
  ASSERT_TRUE(a.ok()) << a.error;
  // The value is the packet size in bytes: "/a" padded to 4, the type tags ",ifsT" padded to 8,
  // then 4 each for the int, the float and "x". True lives in its tag alone and adds nothing,
  // which makes 24.
  EXPECT_EQ(a.value, 24);
  EXPECT_TRUE(dump.wait_for_output("/a ifsT 1 0.500000 \"x\" #T\n")) << dump.output();
  // 1e39 is infinite once rounded to 32 bits and leaves as 0.0.
  ASSERT_TRUE(invoke(shell, "osc_send", send_args(port, "/inf", *parse_json(R"([{"type":"float","value":1e39}])"))).ok());
  EXPECT_TRUE(dump.wait_for_output("/inf f 0.000000\n")) << dump.output();
}

TEST(OscPeers, NpmOscDecodesWhatWeSend) {
  FakeShell shell;
  ChildProcess peer(test::node_peer({"dump"}));
  ASSERT_TRUE(peer.wait_for_output("\n", 10000)) << peer.output();
  // The peer picks its own port and prints it on its first line after six other characters. The
  // wait for the newline above ensures that the number is complete before it is read.
  const uint16_t port = static_cast<uint16_t>(std::stoi(peer.output().substr(6)));
  ASSERT_TRUE(invoke(shell, "osc_send", send_args(port, "/a", kArgs)).ok());
  EXPECT_TRUE(peer.wait_for_output(
      R"({"address":"/a","args":[{"type":"i","value":1},{"type":"f","value":0.5},{"type":"s","value":"x"},{"type":"T","value":true}]})"))
      << peer.output();
}

TEST(OscPeers, OscsendReachesTheFrontEndAsOscIn) {
  FakeShell shell;
  const uint16_t port = test::free_udp_port();
  ASSERT_EQ(invoke(shell, "osc_start_listener", {{"port", port}}).kind, Answer::Kind::Value);
  ASSERT_TRUE(invoke(shell, "osc_set_forward", {{"on", true}}).ok());
  ChildProcess send({"oscsend", "127.0.0.1", std::to_string(port), "/a", "ifTs", "3", "0.5", "x"});
  // The sender's exit does not mean that the event has been forwarded yet, hence the wait on the
  // next line.
  EXPECT_EQ(send.wait_exit(), 0);
  const auto events = test::wait_events(shell, "osc-in", 1);
  ASSERT_EQ(events.size(), 1u);
  const Json& p = events[0].payload;
  EXPECT_EQ(p["address"], "/a");
  // Arguments reach the front end as strings, and the true sent by the tag T becomes "1".
  EXPECT_EQ(p["args"], Json::array({"3", "0.5", "1", "x"}));
  EXPECT_TRUE(p["from"].get<std::string>().starts_with("127.0.0.1:")) << p.dump();
  // Comparing the dumped text also pins the order of the keys, which the lookups above would not
  // notice.
  EXPECT_EQ(p.dump().substr(0, 40), R"({"address":"/a","args":["3","0.5","1","x)");

  const Json sources = invoke(shell, "osc_sources").value;
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0]["ip"], "127.0.0.1");
  EXPECT_EQ(sources[0]["count"], 1);
  EXPECT_EQ(sources[0]["resolume"], false);
  // The source table and the event have to name the same sender port.
  EXPECT_EQ("127.0.0.1:" + std::to_string(sources[0]["port"].get<int>()), p["from"]);
}

TEST(OscPeers, NestedBundlesFromNpmOscAreUnpackedToTheLimit) {
  FakeShell shell;
  const uint16_t port = test::free_udp_port();
  ASSERT_TRUE(invoke(shell, "osc_start_listener", {{"port", port}}).ok());
  ASSERT_TRUE(invoke(shell, "osc_set_forward", {{"on", true}}).ok());
  // A message inside `levels` nested bundles.
  const auto nested = [](int levels, const std::string& address) {
    Json packet = {{"address", address}, {"args", Json::array({{{"type", "i"}, {"value", levels}}})}};
    // Each round wraps the packet so far, so the message ends up innermost; with levels 0 it would
    // stay bare.
    for (int i = 0; i < levels; ++i)
      packet = {{"timeTag", {{"raw", Json::array({0, 1})}}}, {"packets", Json::array({packet})}};
    return packet.dump();
  };
  // Eight levels are unpacked and nine are dropped. The single level goes last to prove that the
  // listener still works afterwards: had "/nine" been forwarded, it would stand second in the
  // events. Waiting for each sender to exit before starting the next keeps the sends in order.
  for (auto [levels, address] : {std::pair{8, "/eight"}, std::pair{9, "/nine"}, std::pair{1, "/one"}}) {
    ChildProcess send(test::node_peer({"send", std::to_string(port), nested(levels, address)}));
    EXPECT_EQ(send.wait_exit(), 0);
  }
  const auto events = test::wait_events(shell, "osc-in", 2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload["address"], "/eight");
  EXPECT_EQ(events[1].payload["address"], "/one");
}

}  // namespace
}  // namespace ksrn
