// Interface kinds, order and the advertised LAN address, on made-up listings.
#include "platform/net_ifaces.h"

#include <gtest/gtest.h>

#include "platform/net_ports.h"
#include "support/temp_dir.h"

namespace ksrn {
namespace {

// The text goes straight through parse_ipv4 and is dereferenced, so ip must be a valid dotted
// address. The mask is the same /24 for every entry, which is where the netmask expected in the
// JSON below comes from.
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
  // Name, kind and rank are joined into one string per interface, so a single comparison checks
  // the order as well. Among equals the listing decides: wlp2s0 stands before en7 in the input,
  // and en5 before bridge0.
  std::vector<std::string> got;
  for (const auto& i : out) got.push_back(i.name + " " + i.kind + " " + std::to_string(interface_rank(i)));
  // Stable by rank: rank 0, then 1s, 2s, 3, 4 in listing order.
  const std::vector<std::string> sorted{"en0 wifi 0", "wlp2s0 hotspot 1", "en7 iphone 1", "en5 usb 2",
                                        "bridge0 bridge 2", "eth0 direct 3", "en9 lan 4"};
  EXPECT_EQ(got, sorted);
  EXPECT_EQ(out[0].port, "Wi-Fi");
  EXPECT_EQ(out[0].netmask, "255.255.255.0");
  // The exact text is compared, so renaming, adding or reordering a field breaks this check.
  EXPECT_EQ(out[0].to_json().dump(),
            R"({"name":"en0","ip":"192.168.1.20","netmask":"255.255.255.0","port":"Wi-Fi","kind":"wifi"})");
}

TEST(NetIfaces, WithoutPortNamesTheInterfaceNameDecides) {
  // All three addresses are private, so only the names can tell the kinds apart; foo0 matches no
  // known name and ends as plain lan. The checks by index rely on the listing order being kept.
  const auto out = classify_interfaces(
      std::vector<IfaceAddr>{addr("wlan0", "10.0.0.2"), addr("eth1", "10.0.0.3"), addr("foo0", "192.168.5.5")}, {});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].kind, "wifi");
  EXPECT_EQ(out[1].kind, "ethernet");
  EXPECT_EQ(out[2].kind, "lan");
}

TEST(NetIfaces, NoUsableAddressGivesTheLocalFallback) {
  // A listing with nothing but loopback still gives one entry, so a caller can take the first
  // element without testing for an empty list. A listing that could not be had, nullopt, also
  // gives one.
  const auto out = classify_interfaces(std::vector<IfaceAddr>{addr("lo", "127.0.0.1", true)}, {});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].to_json().dump(), R"({"name":"local","ip":"127.0.0.1","netmask":"","port":"","kind":"lan"})");
  EXPECT_EQ(classify_interfaces(std::nullopt, {}).size(), 1u);
}

TEST(NetIfaces, LanAddressPrefersPrivateThenAnyNonLoopback) {
  // The private address wins although the public one is listed first.
  EXPECT_EQ(lan_ipv4_of(std::vector<IfaceAddr>{addr("a", "8.8.4.4"), addr("b", "192.168.0.7")}), "192.168.0.7");
  // A link-local address is not private, yet it is still preferred to loopback.
  EXPECT_EQ(lan_ipv4_of(std::vector<IfaceAddr>{addr("lo", "127.0.0.1", true), addr("a", "169.254.1.1")}), "169.254.1.1");
  EXPECT_EQ(lan_ipv4_of(std::vector<IfaceAddr>{addr("lo", "127.0.0.1", true)}), "127.0.0.1");
  EXPECT_EQ(lan_ipv4_of(std::nullopt), "127.0.0.1");
  EXPECT_EQ(lan_ipv4_of(std::vector<IfaceAddr>{addr("a", "172.32.0.1"), addr("b", "172.31.0.1")}), "172.31.0.1");
}

// One interface per case in a made-up /sys/class/net, as the kernel lays it out: a folder per interface
// with a "type" file, "wireless/" or "bridge/" folders, and for hardware a "device" folder whose "driver"
// and "subsystem" links name the driver and the bus.
TEST(NetIfaces, KindsAndRanksFromTheKernelsInterfaceTree) {
  struct Case {
    const char* name;
    const char* ip;
    std::vector<std::string> layout;  // "type=N", "dir:PATH" or "link:PATH->TARGET", relative to the folder
    const char* port;
    const char* kind;  // "" when the address is not listed at all
    unsigned rank;
  };
  // The target leads out of the temporary folder to a place this test never creates, so the bus
  // has to be read from the link's path, not from what it points to.
  const std::string pci_card = "link:device/subsystem->../../../bus/pci";
  const std::vector<Case> cases = {
      {"enp3s0", "192.168.1.20", {"type=1", "dir:device", pci_card}, "Ethernet", "ethernet", 0},
      {"wlp2s0", "10.0.0.5", {"type=1", "dir:device", pci_card, "dir:wireless"}, "Wi-Fi", "wifi", 0},
      {"docker0", "172.17.0.1", {"type=1", "dir:bridge"}, "Bridge", "bridge", 2},
      {"virbr0", "192.168.122.1", {"type=1", "dir:bridge"}, "Bridge", "bridge", 2},
      {"br-5e1d", "172.18.0.1", {"type=1", "dir:bridge"}, "Bridge", "bridge", 2},
      {"enx0c37", "192.168.8.100",
       {"type=1", "dir:device", "link:device/subsystem->../../../bus/usb", "link:device/driver->../../../bus/usb/drivers/cdc_ether"},
       "USB Ethernet", "usb", 2},
      {"eth1", "172.20.10.2",
       {"type=1", "dir:device", "link:device/subsystem->../../../bus/usb", "link:device/driver->../../../bus/usb/drivers/ipheth"},
       "iPhone USB", "iphone", 1},
      {"wlan0", "100.64.1.9", {"type=1", "dir:device", pci_card, "dir:phy80211"}, "Wi-Fi", "wifi", 4},
      {"enp0s31f6", "169.254.4.4", {"type=1", "dir:device", pci_card}, "Ethernet", "direct", 3},
      {"tun0", "10.8.0.2", {"type=65534"}, "", "lan", 0},         // a VPN tunnel: no hardware, named by itself
      {"veth9a", "192.168.50.1", {"type=1"}, "", "lan", 0},      // a veth end without a device link
      {"ib0", "10.20.0.1", {"type=32", "dir:device", pci_card}, "", "lan", 0},  // hardware, not Ethernet-framed
      {"lo", "127.0.0.1", {"type=772"}, "", "", 0},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh tree, so no interface from an earlier case can show up in its ports.
    test::TempDir root;
    const auto dir = root / c.name;
    std::filesystem::create_directories(dir);
    // Entries are applied in order: "dir:device" must come before the links inside it, since
    // creating a symlink does not create its parent folder.
    for (const auto& entry : c.layout) {
      if (entry.rfind("type=", 0) == 0) {
        root.file(std::string(c.name) + "/type", entry.substr(5) + "\n");
      } else if (entry.rfind("dir:", 0) == 0) {
        std::filesystem::create_directories(dir / entry.substr(4));
      } else {
        // For "link:device/subsystem->../../../bus/pci" the arrow is at 21: the 16 characters from
        // 5 on are the link's path, and everything from 23 on is its target.
        const auto arrow = entry.find("->");
        std::filesystem::create_symlink(entry.substr(arrow + 2), dir / entry.substr(5, arrow - 5));
      }
    }
    const auto ports = hardware_ports_from_sysfs(root.path());
    // An interface missing from the map counts as an empty port, which is what tun0, veth9a, ib0
    // and lo expect.
    EXPECT_EQ(ports.count(c.name) ? ports.at(c.name) : "", c.port) << c.name;

    const auto list = classify_interfaces(std::vector<IfaceAddr>{addr(c.name, c.ip, std::string(c.name) == "lo")}, ports);
    ASSERT_EQ(list.size(), 1u) << c.name;
    // Only the fallback entry is left for lo, so its rank in the table is never compared.
    if (*c.kind == 0) {
      EXPECT_EQ(list[0].name, "local") << c.name << " is not listed";
      continue;
    }
    EXPECT_EQ(list[0].name + " " + list[0].kind + " " + std::to_string(interface_rank(list[0])),
              std::string(c.name) + " " + c.kind + " " + std::to_string(c.rank));
  }
  // A missing folder gives an empty map and no exception.
  EXPECT_TRUE(hardware_ports_from_sysfs("/nonexistent/class/net").empty());
}

TEST(NetIfaces, DottedAddressesAreReadStrictly) {
  // The first octet lands in the highest byte, so the value is in host order, not network order.
  EXPECT_EQ(parse_ipv4("10.0.0.1"), 0x0A000001u);
  for (const char* bad : {"10.0.0", "10.0.0.256", "1.2.3.4.5", "a.b.c.d", "1..2.3", "1.2.3.4 ", "1234.1.1.1", ""})
    EXPECT_FALSE(parse_ipv4(bad)) << bad;
  EXPECT_TRUE(is_loopback_ip_text("::1"));
  EXPECT_TRUE(is_loopback_ip_text("127.9.9.9"));
  EXPECT_FALSE(is_loopback_ip_text("128.0.0.1"));
}

}  // namespace
}  // namespace ksrn
