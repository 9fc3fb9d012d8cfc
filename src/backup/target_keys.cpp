/*
 * Works out whether a destination is this machine and builds the keys it is known by. The lister
 * reads the system's interfaces, LocalIpv4Cache turns that into own and broadcast addresses, and
 * is_this_machine and target_keys ask the cache on each call that needs them. The lists and their
 * age are shared between threads under the cache's mutex.
 */
#include "backup/target_keys.h"

#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "util/text.h"

namespace ksrn {
namespace {

// The caller must have checked for AF_INET. The bytes are in network order, so element 0 is the
// first number of the dotted form.
Ipv4 to_ipv4(const sockaddr* sa) {
  Ipv4 out{};
  std::memcpy(out.data(), &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
  return out;
}

}  // namespace

std::string ipv4_text(const Ipv4& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

IfaceLister system_iface_lister() {
  return []() -> std::optional<std::vector<Ipv4IfaceAddr>> {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::vector<Ipv4IfaceAddr> out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      // getifaddrs gives a null address for an interface that has none, so the pointer is tested
      // before the family.
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
      Ipv4IfaceAddr a;
      a.addr = to_ipv4(i->ifa_addr);
      if (i->ifa_netmask) a.netmask = to_ipv4(i->ifa_netmask);
      // Linux reports the address itself as the broadcast address when none was configured ("ip addr add"
      // without "brd"): that counts as none, so the broadcast is worked out from the netmask.
      if ((i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr && to_ipv4(i->ifa_broadaddr) != a.addr)
        a.broadcast = to_ipv4(i->ifa_broadaddr);
      out.push_back(a);
    }
    freeifaddrs(list);
    return out;
  };
}

// Starting 60 s in the past makes the first get() pass the 3 s test.
LocalIpv4Cache::LocalIpv4Cache(Clock& clock, IfaceLister lister)
    : clock_(clock), lister_(std::move(lister)), refreshed_(clock.now() - std::chrono::seconds(60)) {}

LocalIpv4 LocalIpv4Cache::get() {
  // The lock is held while listing, so callers arriving together wait for one listing instead of
  // each running their own.
  std::lock_guard lock(mu_);
  const MonoTime now = clock_.now();
  if (now > refreshed_ && now - refreshed_ > std::chrono::seconds(3)) {
    LocalIpv4 fresh;
    // A failed listing also replaces the lists, with empty ones, and is not tried again until more
    // than 3 s have passed.
    if (auto listed = lister_()) {
      for (const auto& a : *listed) {
        if (a.addr[0] == 127) continue;
        fresh.own.push_back(a.addr);
        // Without a reported broadcast the host bits are set: an address byte of 20 under a mask
        // byte of 0 gives 255, and 1 under 255 stays 1.
        Ipv4 b = a.addr;
        if (a.broadcast) b = *a.broadcast;
        else
          for (int k = 0; k < 4; ++k) b[k] = uint8_t(a.addr[k] | ~a.netmask[k]);
        fresh.broadcast.push_back(b);
      }
    }
    lists_ = std::move(fresh);
    refreshed_ = now;
  }
  return lists_;
}

LocalIpv4Cache& local_ipv4_cache() {
  static LocalIpv4Cache cache(system_clock(), system_iface_lister());
  return cache;
}

LocalIpv4 local_ipv4_interfaces() { return local_ipv4_cache().get(); }

bool is_this_machine(const std::string& host, LocalIpv4Cache& cache) {
  const std::string h = ascii_lower(trim_space(host));
  if (h == "::1" || h == "0.0.0.0" || h == "localhost") return true;
  in6_addr v6{};
  // Valid IPv6 text is settled here. Only loopback counts as local, since the cache holds IPv4
  // addresses alone.
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  in_addr v4{};
  // inet_pton takes the strict dotted quad only (no octal, no short forms), as the key rule wants.
  if (inet_pton(AF_INET, h.c_str(), &v4) != 1) return false;
  Ipv4 a{};
  std::memcpy(a.data(), &v4, 4);
  if (a[0] == 127) return true;
  for (const auto& own : cache.get().own)
    if (own == a) return true;
  return false;
}

TargetKeys target_keys(const std::string& host, uint16_t port, LocalIpv4Cache& cache) {
  const std::string suffix = ":" + std::to_string(port);
  if (!is_this_machine(host, cache)) return TargetKeys{{ascii_lower(trim_space(host)) + suffix}, false};
  TargetKeys out{{}, true};
  for (const auto& a : cache.get().own) out.keys.push_back(ipv4_text(a) + suffix);
  // With no address but loopback the list would be empty, and callers rely on at least one key.
  if (out.keys.empty()) out.keys.push_back("127.0.0.1" + suffix);
  return out;
}

TargetKeys target_keys(const std::string& host, uint16_t port) { return target_keys(host, port, local_ipv4_cache()); }

}  // namespace ksrn
