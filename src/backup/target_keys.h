#pragma once
// Target keys: the common names machines of one group give an OSC destination. A destination elsewhere is
// "host:port" with the host lower-cased; a destination on this machine is one key per own IPv4 address, so a
// machine that names this one by its address arrives at one of the same keys.
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "util/clock.h"

namespace ksrn {

using Ipv4 = std::array<uint8_t, 4>;

std::string ipv4_text(const Ipv4& a);

// One IPv4 address of an interface as the listing reports it.
struct Ipv4IfaceAddr {
  Ipv4 addr{};
  Ipv4 netmask{};
  std::optional<Ipv4> broadcast;
};
using IfaceLister = std::function<std::optional<std::vector<Ipv4IfaceAddr>>()>;  // nullopt: the listing failed
IfaceLister system_iface_lister();

struct LocalIpv4 {
  std::vector<Ipv4> own;        // not loopback, in listing order, duplicates kept
  std::vector<Ipv4> broadcast;  // parallel to own
};

// LOCAL_IPV4_CACHE: the listing at most 3 s old. The first call always lists.
class LocalIpv4Cache {
 public:
  LocalIpv4Cache(Clock& clock, IfaceLister lister);
  LocalIpv4 get();

 private:
  std::mutex mu_;
  Clock& clock_;
  IfaceLister lister_;
  LocalIpv4 lists_;
  MonoTime refreshed_;
};

LocalIpv4Cache& local_ipv4_cache();  // the process-wide cache on the system clock and interfaces
LocalIpv4 local_ipv4_interfaces();

// True for "localhost", "0.0.0.0", "::1" (any spelling), 127.x.x.x and the own IPv4 addresses.
bool is_this_machine(const std::string& host, LocalIpv4Cache& cache = local_ipv4_cache());

struct TargetKeys {
  std::vector<std::string> keys;  // never empty
  bool local = false;
};
TargetKeys target_keys(const std::string& host, uint16_t port);
TargetKeys target_keys(const std::string& host, uint16_t port, LocalIpv4Cache& cache);

}  // namespace ksrn
