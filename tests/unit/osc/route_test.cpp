// Route and neighbour checks: subnet match on given interface lists, and the arp tool's lines.
#include <gtest/gtest.h>

#include <algorithm>

#include "osc/route.h"

namespace ksrn {
namespace {

// Runs the subnet match and the arp parsing on fixed input, so most results do not depend on the
// machine. route_for_host is given its interface list, and parse_arp_output is given text. The
// kernel's table is first rewritten into lines like those of the arp tool, so one parser serves
// both sources. Results are compared as JSON, where an absent answer is null. The exceptions are
// the tests of this machine's own interfaces and of "localhost".
const std::vector<LocalIface> kEn0{{"en0", "192.168.1.10", "255.255.255.0"}};

TEST(Route, Table) {
  struct Case {
    const char* host;
    std::vector<LocalIface> ifaces;
    const char* json;
  } cases[] = {
      {"192.168.1.77", kEn0,
       R"({"sameSubnet":true,"via":"en0","local":[{"name":"en0","ip":"192.168.1.10","netmask":"255.255.255.0"}]})"},
      {" 192.168.1.77 ", kEn0, R"({"sameSubnet":true,"via":"en0","local":[{"name":"en0","ip":"192.168.1.10","netmask":"255.255.255.0"}]})"},
      {"10.0.0.1", kEn0, R"({"sameSubnet":false,"via":null,"local":[{"name":"en0","ip":"192.168.1.10","netmask":"255.255.255.0"}]})"},
      {"127.0.0.1", kEn0, R"({"sameSubnet":null,"via":null,"local":[{"name":"en0","ip":"192.168.1.10","netmask":"255.255.255.0"}]})"},
      {"255.255.255.255", kEn0, R"({"sameSubnet":null,"via":null,"local":[{"name":"en0","ip":"192.168.1.10","netmask":"255.255.255.0"}]})"},
      {"videopc", kEn0, R"({"sameSubnet":null,"via":null,"local":[{"name":"en0","ip":"192.168.1.10","netmask":"255.255.255.0"}]})"},
      {"192.168.001.077", kEn0, R"({"sameSubnet":null,"via":null,"local":[{"name":"en0","ip":"192.168.1.10","netmask":"255.255.255.0"}]})"},
      {"192.168.1.77", {}, R"({"sameSubnet":null,"via":null,"local":[]})"},
      {"8.8.8.8", {{"tun0", "10.1.1.1", "0.0.0.0"}}, R"({"sameSubnet":false,"via":null,"local":[{"name":"tun0","ip":"10.1.1.1","netmask":"0.0.0.0"}]})"},
      {"10.2.0.9", {{"a", "10.1.0.1", "255.255.0.0"}, {"b", "10.2.0.1", "255.255.0.0"}, {"c", "10.2.0.2", "255.0.0.0"}},
       R"({"sameSubnet":true,"via":"b","local":[{"name":"a","ip":"10.1.0.1","netmask":"255.255.0.0"},{"name":"b","ip":"10.2.0.1","netmask":"255.255.0.0"},{"name":"c","ip":"10.2.0.2","netmask":"255.0.0.0"}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_route_info(route_for_host(c.host, c.ifaces)).dump(), c.json) << c.host;
}

TEST(Route, ThisMachineListsNoLoopback) {
  // On a machine without other interfaces the list may be empty and the loop checks nothing.
  for (const auto& iface : local_ipv4_addrs()) EXPECT_FALSE(iface.ip.starts_with("127.")) << iface.name;
  EXPECT_EQ(route_for_host("127.0.0.1").same_subnet, std::nullopt);
}

// Names stay on this machine: only literals, "localhost" and texts refused before any lookup.
TEST(Route, HostAddresses) {
  EXPECT_EQ(host_ipv4_addresses(" 192.168.1.20 "), std::vector<std::string>{"192.168.1.20"});
  EXPECT_EQ(host_ipv4_addresses("127.0.0.2"), std::vector<std::string>{"127.0.0.2"});
  const auto local = host_ipv4_addresses("localhost");
  // Looks for the address among the results instead of comparing the whole list, since "localhost"
  // may stand for more than one.
  EXPECT_NE(std::find(local.begin(), local.end(), "127.0.0.1"), local.end());
  EXPECT_TRUE(host_ipv4_addresses("").empty());
  EXPECT_TRUE(host_ipv4_addresses(std::string(300, 'a')).empty());
}

TEST(Arp, ToolLines) {
  struct Case {
    const char* output;
    const char* address;
    const char* json;
  } cases[] = {
      {"? (192.168.1.20) at 0:1b:2c:d:e:f on en0 ifscope [ethernet]\n", "192.168.1.20", R"({"present":true,"mac":"00:1b:2c:0d:0e:0f"})"},
      {"? (192.168.1.20) at (incomplete) on en0 ifscope [ethernet]\r\n", "192.168.1.20", R"({"present":false,"mac":null})"},
      {"192.168.1.20 (192.168.1.20) -- no entry\n", "192.168.1.20", "null"},
      {"? (192.168.1.200) at 0:1b:2c:d:e:f on en0\n", "192.168.1.20", "null"},
      {"? (192.168.1.20) at AA-BB-CC-DD-EE-FF on en0\n", "192.168.1.20", R"({"present":true,"mac":"aa:bb:cc:dd:ee:ff"})"},
      {"? (192.168.1.20) at 0:0:0:0:0:0 on en0\n", "192.168.1.20", "null"},
      {"? (192.168.1.20) at 0:1b:2c:d:e on en0\n", "192.168.1.20", "null"},
      {"", "192.168.1.20", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_neighbor_info(parse_arp_output(c.output, c.address)).dump(), c.json) << c.output;
}

// The header and the garbage line must not disturb the entries around them. Flags 0x0 mark an
// unresolved entry, which has to come out as present false; if its zero address were passed on as
// it stands, the parser would answer null, as in the table above.
TEST(Arp, KernelTableReadsLikeTheTool) {
  const char* table =
      "IP address       HW type     Flags       HW address            Mask     Device\n"
      "192.168.77.2     0x1         0x2         0a:1b:2c:3d:4e:5f     *        veth0\n"
      "192.168.77.3     0x1         0x0         00:00:00:00:00:00     *        veth0\n"
      "garbage\n";
  const std::string lines = proc_net_arp_as_arp_lines(table);
  EXPECT_EQ(write_neighbor_info(parse_arp_output(lines, "192.168.77.2")).dump(), R"({"present":true,"mac":"0a:1b:2c:3d:4e:5f"})");
  EXPECT_EQ(write_neighbor_info(parse_arp_output(lines, "192.168.77.3")).dump(), R"({"present":false,"mac":null})");
  EXPECT_EQ(parse_arp_output(lines, "192.168.77.4"), std::nullopt);
}

}  // namespace
}  // namespace ksrn
