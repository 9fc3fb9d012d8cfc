#pragma once
// Is an OSC target on one of this machine's IPv4 networks, through which interface, and does the system's
// neighbour (ARP) table know its hardware address?
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace ksrn {

struct LocalIface {
  std::string name;
  std::string ip;       // dotted decimal
  std::string netmask;  // dotted decimal
};

struct RouteInfo {
  std::optional<bool> same_subnet;  // none: the question has no answer (not an IPv4 literal, loopback, ...)
  std::optional<std::string> via;
  std::vector<LocalIface> local;
};

struct NeighborInfo {
  bool present = false;
  std::optional<std::string> mac;  // "00:1b:2c:0d:0e:0f"
};

// Every IPv4 address of every interface except 127.x.x.x, in the system's order; empty when the listing
// fails.
std::vector<LocalIface> local_ipv4_addrs();

// The route of a host given the interface list (pure), and with this machine's interfaces.
RouteInfo route_for_host(std::string_view host, const std::vector<LocalIface>& interfaces);
RouteInfo route_for_host(std::string_view host);

// {"sameSubnet": bool|null, "via": text|null, "local": [{"name", "ip", "netmask"}, ...]}
Json write_route_info(const RouteInfo& route);

// The neighbour-table answer for one IPv4 address in the output of the `arp -n <address>` tool, one entry
// per line ("? (192.168.1.20) at 0:1b:2c:d:e:f on en0 ifscope [ethernet]"); nothing when no line decides.
std::optional<NeighborInfo> parse_arp_output(std::string_view output, std::string_view address);

// The kernel's neighbour table (/proc/net/arp) written as the arp tool's lines, for parse_arp_output.
std::string proc_net_arp_as_arp_lines(std::string_view proc_net_arp);

// The neighbour entry of this machine for the address.
std::optional<NeighborInfo> arp_neighbor(std::string_view address);

Json write_neighbor_info(const std::optional<NeighborInfo>& neighbor);

// The IPv4 addresses a host stands for, as dotted text in the resolver's order without repeats, at most 8: a
// dotted address is itself, a name is looked up (a blocking call: run it off the main thread). Empty when the
// name does not resolve, is empty or is longer than a DNS name can be.
std::vector<std::string> host_ipv4_addresses(std::string_view host);

// Dotted-decimal IPv4 text (exactly four decimal parts 0..255) to its four bytes.
std::optional<std::array<uint8_t, 4>> parse_ipv4_dotted(std::string_view text);

}  // namespace ksrn
