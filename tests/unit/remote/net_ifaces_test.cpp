// Interface kinds, order and the advertised LAN address, on made-up listings.
#include "platform/net_ifaces.h"

#include <gtest/gtest.h>

namespace ksrn {
namespace {

IfaceAddr addr(std::string name, const char* ip, bool loopback = false) {
  return IfaceAddr{std::move(name), *parse_ipv4(ip), *parse_ipv4("255.255.255.0"), loopback};
}

TEST(NetIfaces, KindsAndRanksFromNamesPortsAndAddresses) {
  const std::vector<IfaceAddr> list{
      addr("lo", "127.0.0.1", true),   addr("en9", "100.64.3.4"),   addr("wlp2s0", "172.20.10.3"),
      addr("eth0", "169.254.7.1"),     addr("en0", "192.168.1.20"), addr("en5", "10.1.2.3"),
      addr("bridge0", "192.168.2.1"),  addr("en7", "172.16.0.9"),   addr("en8", "192.168.1.20"),
      addr("zz0", "0.0.0.0"),
  };
  const std::map<std::string, std::string> ports{
      {"en0", "Wi-Fi"}, {"en5", "USB 10/100 LAN"}, {"en7", "iPhone USB"}, {"bridge0", "Thunderbolt Bridge"}};
  const auto out = classify_interfaces(list, ports);
  std::vector<std::string> got;
  for (const auto& i : out) got.push_back(i.name + " " + i.kind + " " + std::to_string(interface_rank(i)));
  // Stable by rank: rank 0, then 1s, 2s, 3, 4 in listing order.
  const std::vector<std::string> sorted{"en0 wifi 0", "wlp2s0 hotspot 1", "en7 iphone 1", "en5 usb 2",
                                        "bridge0 bridge 2", "eth0 direct 3", "en9 lan 4"};
  EXPECT_EQ(got, sorted);
  EXPECT_EQ(out[0].port, "Wi-Fi");
  EXPECT_EQ(out[0].netmask, "255.255.255.0");
  EXPECT_EQ(out[0].to_json().dump(),
            R"({"name":"en0","ip":"192.168.1.20","netmask":"255.255.255.0","port":"Wi-Fi","kind":"wifi"})");
}

TEST(NetIfaces, WithoutPortNamesTheInterfaceNameDecides) {
  const auto out = classify_interfaces(
      std::vector<IfaceAddr>{addr("wlan0", "10.0.0.2"), addr("eth1", "10.0.0.3"), addr("foo0", "192.168.5.5")}, {});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].kind, "wifi");
  EXPECT_EQ(out[1].kind, "ethernet");
  EXPECT_EQ(out[2].kind, "lan");
}

TEST(NetIfaces, NoUsableAddressGivesTheLocalFallback) {
  const auto out = classify_interfaces(std::vector<IfaceAddr>{addr("lo", "127.0.0.1", true)}, {});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].to_json().dump(), R"({"name":"local","ip":"127.0.0.1","netmask":"","port":"","kind":"lan"})");
  EXPECT_EQ(classify_interfaces(std::nullopt, {}).size(), 1u);
}

TEST(NetIfaces, LanAddressPrefersPrivateThenAnyNonLoopback) {
  EXPECT_EQ(lan_ipv4_of(std::vector<IfaceAddr>{addr("a", "8.8.4.4"), addr("b", "192.168.0.7")}), "192.168.0.7");
  EXPECT_EQ(lan_ipv4_of(std::vector<IfaceAddr>{addr("lo", "127.0.0.1", true), addr("a", "169.254.1.1")}), "169.254.1.1");
  EXPECT_EQ(lan_ipv4_of(std::vector<IfaceAddr>{addr("lo", "127.0.0.1", true)}), "127.0.0.1");
  EXPECT_EQ(lan_ipv4_of(std::nullopt), "127.0.0.1");
  EXPECT_EQ(lan_ipv4_of(std::vector<IfaceAddr>{addr("a", "172.32.0.1"), addr("b", "172.31.0.1")}), "172.31.0.1");
}

TEST(NetIfaces, HardwarePortListingIsPairedLineByLine) {
  const auto ports = parse_hardware_ports(
      "\r\nHardware Port: Wi-Fi\r\nDevice: en0\r\nEthernet Address: aa\r\n\nDevice: en9\n"
      "Hardware Port: A\nHardware Port: Thunderbolt Bridge\n  Device:   bridge0  \nHardware Port: VLAN\n");
  const std::map<std::string, std::string> want{{"en0", "Wi-Fi"}, {"bridge0", "Thunderbolt Bridge"}};
  EXPECT_EQ(ports, want);
}

TEST(NetIfaces, DottedAddressesAreReadStrictly) {
  EXPECT_EQ(parse_ipv4("10.0.0.1"), 0x0A000001u);
  for (const char* bad : {"10.0.0", "10.0.0.256", "1.2.3.4.5", "a.b.c.d", "1..2.3", "1.2.3.4 ", "1234.1.1.1", ""})
    EXPECT_FALSE(parse_ipv4(bad)) << bad;
  EXPECT_TRUE(is_loopback_ip_text("::1"));
  EXPECT_TRUE(is_loopback_ip_text("127.9.9.9"));
  EXPECT_FALSE(is_loopback_ip_text("128.0.0.1"));
}

}  // namespace
}  // namespace ksrn
