/*
 * Turns the system's interface listing into a ranked list of IPv4 addresses with a guessed kind
 * for each. The listing and the sysfs port names are read first and then passed to
 * classify_interfaces, which filters, labels, de-duplicates and sorts without touching the system.
 * Numeric addresses stay in host byte order until they become text, so the shifts and masks here
 * work on plain integers. A failed listing travels as nullopt and ends in a fallback entry rather
 * than an error.
 */
#include "platform/net_ifaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

#include "platform/net_ports.h"
#include "util/text.h"

namespace ksrn {

namespace {

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string kind_of(uint32_t ip, const std::string& label, const std::string& name) {
  if ((ip >> 16) == ((169u << 8) | 254u)) return "direct";
  if (contains(label, "iphone") || contains(label, "ipad") || contains(label, "ipheth")) return "iphone";
  if ((ip >> 8) == ((172u << 16) | (20u << 8) | 10u)) return "hotspot";
  for (const char* w : {"wi-fi", "wifi", "wlan", "wireless", "airport"})
    if (contains(label, w)) return "wifi";
  if (starts_with(name, "wl")) return "wifi";
  if (contains(label, "bridge")) return "bridge";
  if (contains(label, "usb") || contains(label, "rndis")) return "usb";
  if (contains(label, "ethernet") || contains(label, " lan") || starts_with(label, "lan") || starts_with(name, "eth"))
    return "ethernet";
  return "lan";
}

}  // namespace

Json NetIface::to_json() const {
  return Json{{"name", name}, {"ip", ip}, {"netmask", netmask}, {"port", port}, {"kind", kind}};
}

std::optional<std::vector<IfaceAddr>> list_interface_addresses() {
  ifaddrs* head = nullptr;
  if (::getifaddrs(&head) != 0) return std::nullopt;
  std::vector<IfaceAddr> out;
  for (ifaddrs* a = head; a; a = a->ifa_next) {
    // An interface without an address can be listed with a null ifa_addr, so the pointer is tested
    // before the family is read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    IfaceAddr e;
    e.name = a->ifa_name ? a->ifa_name : "";
    e.ip = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
    if (a->ifa_netmask && a->ifa_netmask->sa_family == AF_INET)
      e.netmask = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
    e.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
    out.push_back(std::move(e));
  }
  ::freeifaddrs(head);
  return out;
}

std::string ipv4_text(uint32_t ip) {
  return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." + std::to_string((ip >> 8) & 0xFF) +
         "." + std::to_string(ip & 0xFF);
}

std::optional<uint32_t> parse_ipv4(std::string_view text) {
  uint32_t ip = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    size_t digits = 0;
    unsigned value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
      value = value * 10 + unsigned(text[digits] - '0');
      // Stopping at a fourth digit keeps value at 999 or less, so it cannot overflow before the
      // range check; leading zeros pass, and "010" reads as decimal 10.
      if (++digits > 3) return std::nullopt;
    }
    if (digits == 0 || value > 255) return std::nullopt;
    text.remove_prefix(digits);
    ip = (ip << 8) | value;
  }
  if (!text.empty()) return std::nullopt;
  return ip;
}

bool is_private_ipv4(uint32_t ip) {
  const uint32_t a = ip >> 24, b = (ip >> 16) & 0xFF;
  return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

bool is_loopback_ip_text(std::string_view ip) {
  if (ip == "::1") return true;
  if (starts_with(ip, "::ffff:")) ip.remove_prefix(7);
  const auto v4 = parse_ipv4(ip);
  return v4 && (*v4 >> 24) == 127;
}

std::string lan_ipv4_of(const std::optional<std::vector<IfaceAddr>>& addrs) {
  if (addrs) {
    // Two passes let a private address win even when a public one is listed before it.
    for (const auto& a : *addrs)
      if (is_private_ipv4(a.ip)) return ipv4_text(a.ip);
    for (const auto& a : *addrs)
      if (!a.loopback) return ipv4_text(a.ip);
  }
  return "127.0.0.1";
}

std::string lan_ipv4() { return lan_ipv4_of(list_interface_addresses()); }

unsigned interface_rank(const NetIface& iface) {
  const auto ip = parse_ipv4(iface.ip);
  const bool priv = ip && is_private_ipv4(*ip);
  const std::string& k = iface.kind;
  // A wired port with a public address misses this test and falls through to 4, behind even
  // "direct".
  if ((k == "ethernet" || k == "wifi" || k == "lan") && priv) return 0;
  if (k == "hotspot" || k == "iphone") return 1;
  if (k == "bridge" || k == "usb") return 2;
  if (k == "direct") return 3;
  return 4;
}

std::vector<NetIface> classify_interfaces(const std::optional<std::vector<IfaceAddr>>& addrs,
                                          const std::map<std::string, std::string>& ports) {
  std::vector<NetIface> list;
  if (addrs) {
    for (const auto& a : *addrs) {
      if ((a.ip >> 24) == 127 || a.ip == 0) continue;
      NetIface n;
      n.name = a.name;
      n.ip = ipv4_text(a.ip);
      n.netmask = ipv4_text(a.netmask);
      if (auto it = ports.find(a.name); it != ports.end()) n.port = it->second;
      n.kind = kind_of(a.ip, ascii_lower(n.port) + " " + a.name, a.name);
      // The first interface listed with an address keeps it; later ones with the same address are
      // dropped, whatever their kind.
      const bool seen = std::any_of(list.begin(), list.end(), [&](const NetIface& o) { return o.ip == n.ip; });
      if (!seen) list.push_back(std::move(n));
    }
  }
  if (list.empty()) list.push_back(NetIface{"local", lan_ipv4_of(addrs), "", "", "lan"});
  // Stability keeps the system's order among entries of equal rank.
  std::stable_sort(list.begin(), list.end(),
                   [](const NetIface& x, const NetIface& y) { return interface_rank(x) < interface_rank(y); });
  return list;
}

std::vector<NetIface> list_network_interfaces() {
  return classify_interfaces(list_interface_addresses(), hardware_ports_from_sysfs());
}

}  // namespace ksrn
