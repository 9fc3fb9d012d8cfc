// The link test and discovery: answers on virtual time against a scripted engine, and one real echo from
// a fake Resolume (npm osc) on loopback.
#include <gtest/gtest.h>

#include "commands_support.h"
#include "loopback.h"
#include "osc/link_probe.h"
#include "osc/link_test.h"
#include "osc/listener_flags.h"

namespace ksrn {
namespace {

// A scripted engine; `on_send` may answer the probe (as a listener would) or record a send error.
struct FakeEngine {
  // Virtual time: a wait of 1.6 s in the link test moves this clock and costs no real delay.
  ManualClock clock;
  // 0 stands for no running listener. The link test still sends its probe then, but discovery
  // sends nothing.
  uint16_t listen_port = 0;
  std::vector<LocalIface> ifaces{{"en0", "192.168.1.10", "255.255.255.0"}};
  std::vector<std::pair<std::string, uint16_t>> sent;
  // Runs inside send_probe, before the wait starts, so an answer given here is seen only if the
  // probe was registered before it was sent.
  std::function<void(const std::string&, uint16_t)> on_send;
  OscTargetErrors errors;
  std::vector<std::string> neighbor_asked;

  // The callbacks keep a pointer to this engine, so it must outlive the returned environment and
  // stay where it is.
  LinkTestEnv env() {
    LinkTestEnv e;
    e.clock = &clock;
    e.send_probe = [this](const std::string& host, uint16_t port) {
      sent.emplace_back(host, port);
      if (on_send) on_send(host, port);
      return OscSendResult{40, {}};
    };
    e.input_port = [this] { return listen_port; };
    e.route = [this](std::string_view host) { return route_for_host(host, ifaces); };
    e.neighbor = [this](std::string_view a) {
      neighbor_asked.emplace_back(a);
      return std::optional<NeighborInfo>(NeighborInfo{true, "00:11:22:33:44:55"});
    };
    // Read afresh at each call, so an error that on_send records is visible to the wait that
    // follows.
    e.target_errors = [this](const std::string&) { return errors; };
    e.addresses = host_addresses;
    return e;
  }
};

// Hands an answer straight to the shared probe registry, without a socket. The probe is matched by
// the IP alone; the port only shows up in the "ip:port" text reported as echoFrom.
void reply_from(const std::string& ip, uint16_t port, OscValue arg = OscValue{'f', 0, 120.0}) {
  link_probes().match(OscMessage{kLinkProbeAddress, {arg}}, ip, ip + ":" + std::to_string(port));
}

// Either one missing is enough, and a host of blanks counts as empty. The refusal comes before any
// send.
TEST(LinkTest, EmptyHostOrPort) {
  for (auto [host, port] : {std::pair{"   ", 7000}, std::pair{"10.0.0.5", 0}}) {
    FakeEngine f;
    const Json r = run_link_test(host, static_cast<uint16_t>(port), f.env());
    EXPECT_EQ(r["state"], "error");
    EXPECT_EQ(r["kind"], "app");
    EXPECT_EQ(r["error"], "empty host / port");
    EXPECT_TRUE(f.sent.empty());
  }
}

TEST(LinkTest, OwnListenerIsSelf) {
  FakeEngine f;
  f.listen_port = 7001;
  const Json self = run_link_test("127.0.0.1", 7001, f.env());
  EXPECT_EQ(self["state"], "self");
  EXPECT_EQ(self["localTarget"], true);
  EXPECT_TRUE(f.sent.empty());
  f.on_send = [](const std::string&, uint16_t) { reply_from("192.168.1.10", 7000); };  // any local address counts
  const Json other = run_link_test("127.0.0.1", 7000, f.env());
  EXPECT_EQ(other["state"], "echo");
  EXPECT_EQ(other["echoFrom"], "192.168.1.10:7000");
  EXPECT_EQ(other["listenPort"], 7001);
}

// All three answers arrive during one send and only the last counts. It comes from port 7001
// although 7000 was probed, because a program may answer from another port.
TEST(LinkTest, EchoFromTheTargetOnlyWithANumber) {
  FakeEngine f;
  f.on_send = [](const std::string&, uint16_t) {
    reply_from("10.0.0.5", 7001, OscValue{'s', 0, 0, "120"});  // a string is no answer
    reply_from("10.0.0.6", 7001);                              // another machine
    reply_from("10.0.0.5", 7001);
  };
  const Json r = run_link_test(" 10.0.0.5 ", 7000, f.env());
  EXPECT_EQ(r.dump(),
            R"({"state":"echo","kind":null,"error":null,"echoFrom":"10.0.0.5:7001","listenPort":0,"localTarget":false,"neighbor":null,"route":{"sameSubnet":false,"via":null,"local":[{"name":"en0","ip":"192.168.1.10","netmask":"255.255.255.0"}]}})");
  EXPECT_EQ(f.sent, (std::vector<std::pair<std::string, uint16_t>>{{"10.0.0.5", 7000}}));
  EXPECT_FALSE(LISTENER_FLAGS.link_test.load());  // no probe left waiting
}

// The silent target uses up the full wait, at least 1600 ms of virtual time. A second engine
// serves the remote host so that its neighbor_asked list starts empty.
TEST(LinkTest, NoEchoAsksTheNeighbourTableOnlyOnTheLocalSubnet) {
  FakeEngine f;
  const MonoTime start = f.clock.now();
  const Json r = run_link_test("192.168.1.20", 7000, f.env());
  EXPECT_EQ(r["state"], "no_echo");
  EXPECT_EQ(r["neighbor"].dump(), R"({"present":true,"mac":"00:11:22:33:44:55"})");
  EXPECT_GE(f.clock.now() - start, milliseconds(1600));
  FakeEngine g;
  EXPECT_EQ(run_link_test("8.8.8.8", 7000, g.env())["neighbor"], nullptr);
  EXPECT_TRUE(g.neighbor_asked.empty());
}

// The error appears while sending, so the wait must look at the target's errors as it goes: it
// ends within 100 ms of virtual time, not after 1600.
TEST(LinkTest, SenderErrorEndsTheWaitEarly) {
  FakeEngine f;
  f.on_send = [&f](const std::string&, uint16_t) {
    f.errors = OscTargetErrors{"No route to host (os error 113)", 1, true, "host_unreachable"};
  };
  const MonoTime start = f.clock.now();
  const Json r = run_link_test("192.168.1.30", 7000, f.env());
  EXPECT_EQ(r["state"], "error");
  EXPECT_EQ(r["kind"], "host_unreachable");
  EXPECT_EQ(r["error"], "No route to host (os error 113)");
  EXPECT_LT(f.clock.now() - start, milliseconds(100));
}

// Nine wraps are one too many, and taking off the outermost leaves eight, which are accepted. The
// integer 120 also shows that a number need not be a float.
TEST(LinkTest, DeepBundleReplyIsIgnored) {
  const uint64_t id = link_probes().add({"10.0.0.5"});
  OscPacket deep = OscMessage{kLinkProbeAddress, {OscValue{'i', 120}}};
  for (int i = 0; i < 9; ++i) deep = OscBundle{1, {deep}};
  link_probes().match(deep, "10.0.0.5", "10.0.0.5:7000");
  EXPECT_EQ(link_probes().echo_from(id), std::nullopt);
  OscPacket ok = std::get<OscBundle>(deep).elements[0];  // eight levels
  link_probes().match(ok, "10.0.0.5", "10.0.0.5:7000");
  EXPECT_EQ(link_probes().echo_from(id), "10.0.0.5:7000");
  // The registry is shared by the whole process, so a probe left here would still be waiting in
  // later tests.
  link_probes().remove(id);
}

// Hosts form the outer loop and ports the inner one; port 0 and the malformed host are skipped
// without ending the scan. The first answer is checked by a second probe to the same port before
// it is reported.
TEST(Discovery, ProbesInOrderAndAnswersTheFirstReply) {
  FakeEngine f;
  f.listen_port = 9000;
  f.on_send = [](const std::string& host, uint16_t port) {
    if (host == "10.0.0.6" && port == 7001) reply_from("10.0.0.6", 7001);
  };
  const Json hit = run_discovery({"10.0.0.5", "not a host name!", "10.0.0.6"}, {7000, 0, 7001}, f.env());
  EXPECT_EQ(hit.dump(), R"({"host":"10.0.0.6","port":7001,"echoFrom":"10.0.0.6:7001"})");
  EXPECT_EQ(f.sent, (std::vector<std::pair<std::string, uint16_t>>{{"10.0.0.5", 7000},
                                                                    {"10.0.0.5", 7001},
                                                                    {"10.0.0.6", 7000},
                                                                    {"10.0.0.6", 7001},
                                                                    {"10.0.0.6", 7001}}));  // the confirmation
  FakeEngine none;  // no listener: nothing is sent
  EXPECT_EQ(run_discovery({"10.0.0.5"}, {7000}, none.env()), nullptr);
  EXPECT_TRUE(none.sent.empty());
  FakeEngine local;
  local.listen_port = 7000;  // our own port on this machine is skipped
  EXPECT_EQ(run_discovery({"127.0.0.1"}, {7000, 7001}, local.env()), nullptr);
  EXPECT_EQ(local.sent, (std::vector<std::pair<std::string, uint16_t>>{{"127.0.0.1", 7001}}));
}

// Answers name their sender only: an answer late for one port arrives in the next port's wait.
TEST(Discovery, ALateAnswerIsCreditedToThePortThatAnswersAgain) {
  struct Case {
    const char* name;
    // Zeros mark silent probes, since port 0 is not in the scanned list. In "late answer" probes 1
    // to 4 go to 7000 to 7003 unanswered, the 5th (7004) is answered, the 6th asks 7004 again in
    // vain, and the 7th asks 7003, which answers.
    std::vector<uint16_t> answers;  // the n-th probe sent is answered when its port stands n-th here
    Json want;
  };
  const Json at7003 = Json::parse(R"({"host":"10.0.0.5","port":7003,"echoFrom":"10.0.0.5:7003"})");
  const Json at7004 = Json::parse(R"({"host":"10.0.0.5","port":7004,"echoFrom":"10.0.0.5:7003"})");
  for (const Case& c : {
           // 7003's answer comes in 7004's wait; 7004 stays silent, 7003 answers again
           Case{"late answer", {0, 0, 0, 0, 7004, 0, 7003}, at7003},
           // 7004 answers both times: it is the one
           Case{"answers twice", {0, 0, 0, 0, 7004, 7004}, at7004},
           // neither answers again: nothing is claimed, the scan goes on and finds nothing
           Case{"stray answer", {0, 0, 0, 0, 7004}, nullptr},
       }) {
    FakeEngine f;
    f.listen_port = 9000;
    size_t n = 0;
    f.on_send = [&](const std::string&, uint16_t port) {
      // The sender is given as 7003 even when 7004 was probed, so echoFrom alone cannot tell which
      // port to report; the repeated probe decides.
      if (n < c.answers.size() && c.answers[n] == port) reply_from("10.0.0.5", 7003);
      // Counts silent probes too, so that answers stays aligned with the order of sending.
      ++n;
    };
    EXPECT_EQ(run_discovery({"10.0.0.5"}, {7000, 7001, 7002, 7003, 7004, 7005}, f.env()), c.want) << c.name;
  }
}

TEST(LinkTest, RealEchoFromAFakeResolume) {
  test::FakeShell shell;
  const uint16_t port = test::free_udp_port();
  ASSERT_TRUE(test::invoke(shell, "osc_start_listener", {{"port", port}}).ok());
  test::ChildProcess resolume(test::node_peer({"resolume", std::to_string(port)}));
  ASSERT_TRUE(resolume.wait_for_output("\n", 10000));
  // The port follows six leading characters on the first line: with the newline at index 11, five
  // digits are taken.
  const std::string peer_port = resolume.output().substr(6, resolume.output().find('\n') - 6);
  const Answer a = test::invoke(shell, "osc_link_test", {{"host", "127.0.0.1"}, {"port", std::stoi(peer_port)}});
  ASSERT_TRUE(a.ok()) << a.error;
  EXPECT_EQ(a.value["state"], "echo") << a.value.dump();
  EXPECT_EQ(a.value["echoFrom"], "127.0.0.1:" + peer_port);
  EXPECT_EQ(a.value["localTarget"], true);
  const Answer self = test::invoke(shell, "osc_link_test", {{"host", "localhost"}, {"port", port}});
  EXPECT_EQ(self.value["state"], "self");
  // Port 9 comes first and is expected to stay silent, so the scan has to move on to the peer.
  const Answer found = test::invoke(shell, "osc_discover", {{"hosts", {"127.0.0.1"}}, {"ports", {9, std::stoi(peer_port)}}});
  EXPECT_EQ(found.value.dump(), R"({"host":"127.0.0.1","port":)" + peer_port + R"(,"echoFrom":"127.0.0.1:)" + peer_port + "\"}");
}

}  // namespace
}  // namespace ksrn
