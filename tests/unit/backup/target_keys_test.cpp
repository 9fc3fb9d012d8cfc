// Target keys and the cached list of this machine's IPv4 addresses.
#include <gtest/gtest.h>

#include "backup/target_keys.h"

namespace ksrn {
namespace {

using namespace std::chrono_literals;

// Checks which target keys a host and port give, and when the cached address lists are read again.
// Each test fills the fake, then hands its lister to a cache that runs on a manual clock. The
// lister holds a pointer to the fake and reads it at call time, so a test can change the list or
// make it fail between two get() calls. The fake must therefore outlive every call through its
// lister.
struct FakeIfaces {
  std::vector<Ipv4IfaceAddr> list;
  bool fail = false;
  int calls = 0;
  IfaceLister lister() {
    return [this]() -> std::optional<std::vector<Ipv4IfaceAddr>> {
      ++calls;
      if (fail) return std::nullopt;
      return list;
    };
  }
};

TEST(TargetKeys, LocalHostsGiveOneKeyPerOwnAddress) {
  ManualClock clock;
  FakeIfaces ifaces;
  ifaces.list = {{{127, 0, 0, 1}, {255, 0, 0, 0}, std::nullopt},
                 {{192, 168, 1, 20}, {255, 255, 255, 0}, Ipv4{192, 168, 1, 255}},
                 {{10, 0, 0, 5}, {255, 0, 0, 0}, std::nullopt}};
  LocalIpv4Cache cache(clock, ifaces.lister());
  // Loopback is listed first but gives no key, because other addresses exist; the rest keep the
  // listing's order.
  const std::vector<std::string> both = {"192.168.1.20:7000", "10.0.0.5:7000"};
  for (const char* host : {" LocalHost ", "127.0.0.2", "0.0.0.0", "::1", "0:0:0:0:0:0:0:1", "LOCALHOST", "192.168.1.20",
                           "10.0.0.5"}) {
    const TargetKeys k = target_keys(host, 7000, cache);
    EXPECT_TRUE(k.local) << host;
    EXPECT_EQ(k.keys, both) << host;
  }
  for (const char* host : {"::ffff:127.0.0.1", "[::1]", "127.0.0.1:7000", "localhost.", "", "192.168.1.21", "fe80::1"})
    EXPECT_FALSE(is_this_machine(host, cache)) << host;
  const TargetKeys remote = target_keys("Resolume-PC.local", 7000, cache);
  EXPECT_FALSE(remote.local);
  EXPECT_EQ(remote.keys, std::vector<std::string>{"resolume-pc.local:7000"});
  // The broadcast address the listing gives, else address OR NOT netmask.
  const LocalIpv4 l = cache.get();
  ASSERT_EQ(l.broadcast.size(), 2u);
  EXPECT_EQ(ipv4_text(l.broadcast[0]), "192.168.1.255");
  EXPECT_EQ(ipv4_text(l.broadcast[1]), "10.255.255.255");
}

TEST(TargetKeys, OnlyLoopbackGivesTheLoopbackKey) {
  ManualClock clock;
  FakeIfaces ifaces;
  ifaces.list = {{{127, 0, 0, 1}, {255, 0, 0, 0}, std::nullopt}};
  LocalIpv4Cache cache(clock, ifaces.lister());
  const TargetKeys k = target_keys("localhost", 7000, cache);
  EXPECT_TRUE(k.local);
  EXPECT_EQ(k.keys, std::vector<std::string>{"127.0.0.1:7000"});
}

TEST(LocalIpv4CacheTest, RefreshesOnlyAfterThreeSeconds) {
  ManualClock clock;
  FakeIfaces ifaces;
  ifaces.list = {{{10, 0, 0, 5}, {255, 255, 255, 0}, std::nullopt}};
  LocalIpv4Cache cache(clock, ifaces.lister());
  EXPECT_EQ(cache.get().own.size(), 1u);  // the first call lists at once
  EXPECT_EQ(ifaces.calls, 1);
  ifaces.list.clear();
  clock.advance(3s);
  EXPECT_EQ(cache.get().own.size(), 1u);  // exactly 3 s: still the old lists
  clock.advance(1ms);
  EXPECT_TRUE(cache.get().own.empty());
  ifaces.fail = true;
  // The list is filled again so that an empty result can only come from the failure.
  ifaces.list = {{{10, 0, 0, 5}, {255, 255, 255, 0}, std::nullopt}};
  clock.advance(4s);
  EXPECT_TRUE(cache.get().own.empty());  // a failed listing gives empty lists for 3 s
  // Listings ran at 0, 3.001 and 7.001 s; the get() at exactly 3 s added none.
  EXPECT_EQ(ifaces.calls, 3);
}

}  // namespace
}  // namespace ksrn
