/*
 * Finds out how a host relates to this computer's IPv4 networks: the interface that shares its
 * subnet, the addresses its name resolves to, and its entry in the kernel's ARP table. System
 * calls deliver addresses in network order; they are turned to host order at once, compared as
 * 32-bit numbers and passed on as dotted text. arp_neighbor rewrites the kernel table as lines of
 * the arp tool, so parse_arp_output handles both. The write functions turn results into JSON, with
 * null for what is not known.
 */
#include "osc/route.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "osc/osc_text.h"

namespace ksrn {
namespace {

std::string dotted(uint32_t host_order) {
  return std::to_string(host_order >> 24) + "." + std::to_string((host_order >> 16) & 0xff) + "." +
         std::to_string((host_order >> 8) & 0xff) + "." + std::to_string(host_order & 0xff);
}

uint32_t to_u32(const std::array<uint8_t, 4>& b) {
  // The first three bytes are widened before the shift: as a plain int, a byte of 128 or more
  // shifted by 24 would reach the sign bit.
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "0:1b:2c:d:e:f" or "aa-bb-cc-dd-ee-ff" -> "00:1b:2c:0d:0e:0f"; nothing for other tokens and all-zero.
std::optional<std::string> hardware_address(std::string_view token) {
  // One separator is chosen for the whole token, so a mix of colons and dashes leaves a piece that
  // fails the hex test or a wrong number of pieces.
  const char sep = token.find(':') != std::string_view::npos ? ':' : '-';
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t at = token.find(sep, start);
    parts.emplace_back(token.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  if (parts.size() != 6) return std::nullopt;
  std::string out;
  bool all_zero = true;
  for (auto& p : parts) {
    if (p.empty() || p.size() > 2 || !is_hex(p[0]) || (p.size() == 2 && !is_hex(p[1]))) return std::nullopt;
    // Padding comes before the zero test, so "0" and "00" both count as zero.
    if (p.size() == 1) p = "0" + p;
    p = ascii_lower(p);
    if (p != "00") all_zero = false;
    if (!out.empty()) out += ':';
    out += p;
  }
  if (all_zero) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::array<uint8_t, 4>> parse_ipv4_dotted(std::string_view text) {
  std::array<uint8_t, 4> out{};
  size_t part = 0;
  size_t pos = 0;
  while (part < 4) {
    size_t end = pos;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    const size_t len = end - pos;
    // At most three digits keeps std::stoi within range. A leading zero is refused because other
    // parsers read "010" as octal 8.
    if (len == 0 || len > 3 || (len > 1 && text[pos] == '0')) return std::nullopt;
    const int v = std::stoi(std::string(text.substr(pos, len)));
    if (v > 255) return std::nullopt;
    out[part++] = static_cast<uint8_t>(v);
    if (part < 4) {
      if (end >= text.size() || text[end] != '.') return std::nullopt;
      pos = end + 1;
    } else if (end != text.size()) {
      return std::nullopt;
    }
  }
  return out;
}

std::vector<LocalIface> local_ipv4_addrs() {
  std::vector<LocalIface> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    // getifaddrs also lists interfaces without an address, whose ifa_addr is null. An interface
    // with several IPv4 addresses gives one entry for each.
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
    const uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr);
    if ((ip >> 24) == 127) continue;
    const uint32_t mask =
        it->ifa_netmask ? ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)->sin_addr.s_addr) : 0;
    out.push_back(LocalIface{it->ifa_name ? it->ifa_name : "", dotted(ip), dotted(mask)});
  }
  freeifaddrs(list);
  return out;
}

RouteInfo route_for_host(std::string_view host, const std::vector<LocalIface>& interfaces) {
  RouteInfo route;
  route.local = interfaces;
  const std::string_view trimmed = trim_ascii(host);
  // Fifteen characters is the longest dotted form, four groups of three digits and three dots.
  // Names are not resolved here; they take the early return below.
  const auto addr = trimmed.size() <= 15 ? parse_ipv4_dotted(trimmed) : std::nullopt;
  if (!addr || interfaces.empty()) return route;
  const uint32_t h = to_u32(*addr);
  if (h == 0xffffffffu || (h >> 24) == 127) return route;
  // The early returns above leave same_subnet untouched; from here on the answer is definite, and
  // false unless an interface matches.
  route.same_subnet = false;
  for (const LocalIface& iface : interfaces) {
    const auto ip = parse_ipv4_dotted(iface.ip);
    const auto mask = parse_ipv4_dotted(iface.netmask);
    // A zero mask, which local_ipv4_addrs also reports when the system gives none, would match
    // every host.
    if (!ip || !mask || to_u32(*mask) == 0) continue;
    // The xor keeps the differing bits and the mask drops those of the host part: last bytes 5 and
    // 9 differ by 12, which a mask ending in 0 clears. The first match in list order wins.
    if (((h ^ to_u32(*ip)) & to_u32(*mask)) == 0) {
      route.same_subnet = true;
      route.via = iface.name;
      break;
    }
  }
  return route;
}

RouteInfo route_for_host(std::string_view host) { return route_for_host(host, local_ipv4_addrs()); }

std::vector<std::string> host_ipv4_addresses(std::string_view host) {
  constexpr size_t kMaxName = 253;
  constexpr size_t kMaxAddresses = 8;
  const std::string_view trimmed = trim_ascii(host);
  if (trimmed.empty() || trimmed.size() > kMaxName) return {};
  if (const auto literal = parse_ipv4_dotted(trimmed)) return {dotted(to_u32(*literal))};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type, getaddrinfo may return the same address once for each type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  const std::string name(trimmed);
  // This can block for as long as the system's resolver takes. A failed lookup and a name without
  // IPv4 addresses both give an empty list.
  if (getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || !res) return {};
  std::vector<std::string> out;
  for (addrinfo* it = res; it && out.size() < kMaxAddresses; it = it->ai_next) {
    if (!it->ai_addr || it->ai_family != AF_INET) continue;
    const std::string ip = dotted(ntohl(reinterpret_cast<const sockaddr_in*>(it->ai_addr)->sin_addr.s_addr));
    if (std::find(out.begin(), out.end(), ip) == out.end()) out.push_back(ip);
  }
  freeaddrinfo(res);
  return out;
}

Json write_route_info(const RouteInfo& route) {
  Json out = Json::object();
  out["sameSubnet"] = route.same_subnet ? Json(*route.same_subnet) : Json(nullptr);
  out["via"] = route.via ? Json(*route.via) : Json(nullptr);
  Json local = Json::array();
  for (const LocalIface& iface : route.local) {
    Json entry = Json::object();
    entry["name"] = iface.name;
    entry["ip"] = iface.ip;
    entry["netmask"] = iface.netmask;
    local.push_back(std::move(entry));
  }
  out["local"] = std::move(local);
  return out;
}

Json write_neighbor_info(const std::optional<NeighborInfo>& neighbor) {
  // Null means nothing was found; an incomplete entry is still an object, with present false and
  // mac null.
  if (!neighbor) return nullptr;
  Json out = Json::object();
  out["present"] = neighbor->present;
  out["mac"] = neighbor->mac ? Json(*neighbor->mac) : Json(nullptr);
  return out;
}

std::optional<NeighborInfo> parse_arp_output(std::string_view output, std::string_view address) {
  // The parentheses make the match exact: an address ending in .1 does not match a line for one
  // ending in .10.
  const std::string needle = "(" + std::string(address) + ")";
  size_t start = 0;
  while (start <= output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    // After a last line without a newline, start becomes size + 1, which ends the loop.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find(needle) == std::string_view::npos) continue;
    if (line.find("incomplete") != std::string_view::npos) return NeighborInfo{false, std::nullopt};
    if (line.find("no entry") != std::string_view::npos) return std::nullopt;
    std::istringstream tokens{std::string(line)};
    std::string token;
    while (tokens >> token) {
      std::string_view t = token;
      const auto strip = [](char c) { return c == ',' || c == '(' || c == ')'; };
      while (!t.empty() && strip(t.front())) t.remove_prefix(1);
      while (!t.empty() && strip(t.back())) t.remove_suffix(1);
      if (auto mac = hardware_address(t)) return NeighborInfo{true, *mac};
    }
  }
  return std::nullopt;
}

std::string proc_net_arp_as_arp_lines(std::string_view proc_net_arp) {
  // Columns: IP address, HW type, Flags, HW address, Mask, Device; the first line is the header.
  std::istringstream in{std::string(proc_net_arp)};
  std::string line, out;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream cols(line);
    std::string ip, hw_type, flags, mac, mask, device;
    if (!(cols >> ip >> hw_type >> flags >> mac >> mask >> device)) continue;
    // The flags are hex text such as "0x2"; strtoul with base 16 accepts the prefix. 0x2 and 0x6
    // have the bit set, 0x0 does not.
    const bool complete = (std::strtoul(flags.c_str(), nullptr, 16) & 0x2) != 0;  // ATF_COM
    out += "? (" + ip + ") at " + (complete ? mac : std::string("(incomplete)")) + " on " + device + "\n";
  }
  return out;
}

std::optional<NeighborInfo> arp_neighbor(std::string_view address) {
  std::ifstream file("/proc/net/arp");
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  // The address is compared as text, so it must be in the dotted form the kernel prints, without
  // spaces around it.
  return parse_arp_output(proc_net_arp_as_arp_lines(text.str()), address);
}

}  // namespace ksrn
