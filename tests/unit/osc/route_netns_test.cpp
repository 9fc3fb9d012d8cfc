// Route and neighbour checks on real interfaces: a namespace of the test's own with one veth interface
// (192.168.77.1/24) and a static neighbour entry. Nothing is sent anywhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include "commands_support.h"
#include "netns.h"
#include "support/capability.h"
#include "osc/route.h"

namespace ksrn {
namespace {

constexpr const char* kVeth = R"({"name":"kshow0","ip":"192.168.77.1","netmask":"255.255.255.0"})";

std::string route_check(test::FakeShell& shell, const std::string& host) {
  const Answer a = test::invoke(shell, "osc_route_check", {{"host", host}});
  EXPECT_TRUE(a.ok()) << a.error;
  return a.value.dump();
}

TEST(OscRouteNamespace, SubnetMatchThroughTheVethAndNeighbourTable) {
  test::TestNetns ns("ksrn-osc-" + std::to_string(::getpid()));
  KSRN_NEEDS(ns.made(), "network namespaces cannot be made on this machine");
  ASSERT_TRUE(ns.ip({"link", "set", "lo", "up"}));
  test::FakeShell shell;

  {
    // Loopback only: no question has an answer.
    test::NetnsScope inside(ns);
    ASSERT_TRUE(inside.entered());
    EXPECT_EQ(route_check(shell, "192.168.77.20"), R"({"sameSubnet":null,"via":null,"local":[],"addresses":["192.168.77.20"]})");
    EXPECT_EQ(route_check(shell, "127.0.0.1"), R"({"sameSubnet":null,"via":null,"local":[],"addresses":["127.0.0.1"]})");
  }

  ASSERT_TRUE(ns.ip({"link", "add", "kshow0", "type", "veth", "peer", "name", "kshow1"}));
  ASSERT_TRUE(ns.ip({"addr", "add", "192.168.77.1/24", "dev", "kshow0"}));
  ASSERT_TRUE(ns.ip({"link", "set", "kshow0", "up"}));
  ASSERT_TRUE(ns.ip({"neigh", "add", "192.168.77.2", "lladdr", "0a:1b:2c:3d:4e:5f", "dev", "kshow0", "nud", "permanent"}));

  test::NetnsScope inside(ns);
  ASSERT_TRUE(inside.entered());
  const std::string local = std::string(R"(,"local":[)") + kVeth + "]";
  struct Case {
    const char* host;
    const char* answer;     // before "local"
    const char* addresses;  // after it: what the host stands for
  } cases[] = {
      {"192.168.77.20", R"({"sameSubnet":true,"via":"kshow0")", R"(["192.168.77.20"])"},
      {" 192.168.77.254 ", R"({"sameSubnet":true,"via":"kshow0")", R"(["192.168.77.254"])"},
      {"192.168.78.20", R"({"sameSubnet":false,"via":null)", R"(["192.168.78.20"])"},
      {"127.0.0.1", R"({"sameSubnet":null,"via":null)", R"(["127.0.0.1"])"},
      {"255.255.255.255", R"({"sameSubnet":null,"via":null)", R"(["255.255.255.255"])"},
      // A name (this machine's own, so nothing is asked outside) has no subnet answer.
      {"localhost", R"({"sameSubnet":null,"via":null)", R"(["127.0.0.1"])"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(route_check(shell, c.host), c.answer + local + R"(,"addresses":)" + c.addresses + "}") << c.host;

  EXPECT_EQ(write_neighbor_info(arp_neighbor("192.168.77.2")).dump(), R"({"present":true,"mac":"0a:1b:2c:3d:4e:5f"})");
  EXPECT_EQ(arp_neighbor("192.168.77.3"), std::nullopt);
}

}  // namespace
}  // namespace ksrn
