#pragma once
// Which IPv4 addresses this computer has, and which of them phones, the Resolume PC and peers on the show
// network can most likely reach.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace ksrn {

// One address as the system lists it (IPv4 only; addresses in host byte order).
struct IfaceAddr {
  std::string name;
  uint32_t ip = 0;
  uint32_t netmask = 0;
  bool loopback = false;  // the interface is a loopback interface
};

// Every IPv4 address of every interface in the system's order; nullopt when the listing fails.
std::optional<std::vector<IfaceAddr>> list_interface_addresses();

// One usable IPv4 interface address. `kind` is one of "direct", "iphone", "hotspot", "wifi", "bridge",
// "usb", "ethernet", "lan"; `port` is the hardware port name of the interface (net_ports.h), or empty.
struct NetIface {
  std::string name;
  std::string ip;
  std::string netmask;
  std::string port;
  std::string kind;
  Json to_json() const;  // {"name","ip","netmask","port","kind"}, in this order
};

// The address the web remote advertises: the first private IPv4 address (10/8, 172.16/12, 192.168/16),
// else the first IPv4 address of a non-loopback interface, else "127.0.0.1". Never fails.
std::string lan_ipv4();
std::string lan_ipv4_of(const std::optional<std::vector<IfaceAddr>>& addrs);

// Every usable IPv4 address (not 127.x, not 0.0.0.0, each address once), kinds from the hardware port
// names of /sys/class/net and the addresses, likeliest local-network address first. Never empty: without any address it is
// one entry {"local", lan_ipv4(), "", "", "lan"}.
std::vector<NetIface> list_network_interfaces();

// The pure part of list_network_interfaces, for a given listing and hardware-port map.
std::vector<NetIface> classify_interfaces(const std::optional<std::vector<IfaceAddr>>& addrs,
                                          const std::map<std::string, std::string>& ports);

// 0 private ethernet/wifi/lan, 1 hotspot/iphone, 2 bridge/usb, 3 direct, 4 everything else.
unsigned interface_rank(const NetIface& iface);

// Dotted text of a host-order IPv4 address.
std::string ipv4_text(uint32_t ip);
// Host-order address of a dotted text of four decimal octets; nullopt otherwise.
std::optional<uint32_t> parse_ipv4(std::string_view text);
// 10.0.0.0/8, 172.16.0.0/12 or 192.168.0.0/16.
bool is_private_ipv4(uint32_t ip);
// 127.0.0.0/8 or the IPv6 text "::1" (also an IPv4-mapped ::ffff:127.x.y.z).
bool is_loopback_ip_text(std::string_view ip);

}  // namespace ksrn
