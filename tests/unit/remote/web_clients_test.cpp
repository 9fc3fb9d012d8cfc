// Device kinds and the client table behind the diagnosis.
#include "remote/web_clients.h"

#include <gtest/gtest.h>

namespace ksrn {
namespace {

// The order of the rules matters because the strings overlap: those of the iPhone and iPad also
// contain "Mac OS X", and the Android one contains "Linux". A broader rule tried too early would
// take them.
TEST(WebClients, DeviceKindFollowsTheFirstMatchingRule) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)", "iphone"},
      {"Mozilla/5.0 (iPad; CPU OS 16_0 like Mac OS X)", "ipad"},
      {"Mozilla/5.0 (Linux; Android 14; Pixel 8)", "android"},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows"},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", "mac"},
      {"Mozilla/5.0 (X11; CrOS x86_64 14541.0.0)", "linux"},
      {"Mozilla/5.0 (X11; Linux x86_64)", "linux"},
      {"curl/8.5.0", "other"},
      {"", "other"},
  };
  for (const auto& [ua, kind] : cases) EXPECT_EQ(classify_device(ua), kind) << ua;
}

TEST(WebClients, KnownKindIsKeptAndPathIsCutAndMadeValidText) {
  WebClientTable t;
  const MonoTime t0 = MonoTime{} + std::chrono::hours(1);
  t.record("10.0.0.5", "/state?k=x", "Mozilla/5.0 (iPhone)", t0);
  // This request carries no user agent, so the kind learned from the first one must survive. Its
  // path is cut to 32 characters, the slash and 31 of the 40 letters.
  t.record("10.0.0.5", "/" + std::string(40, 'p') + "?q", "", t0 + std::chrono::seconds(1));
  auto snap = t.snapshot();
  ASSERT_EQ(snap.size(), 1u);
  EXPECT_EQ(snap["10.0.0.5"].device, "iphone");
  EXPECT_EQ(snap["10.0.0.5"].hits, 2u);
  EXPECT_EQ(snap["10.0.0.5"].path, "/" + std::string(31, 'p'));
  // Neither byte can occur in UTF-8, and each is replaced by its own U+FFFD.
  t.record("10.0.0.6", "/\xff\xfe", "", t0);
  EXPECT_EQ(t.snapshot()["10.0.0.6"].path, "/\uFFFD\uFFFD");
  EXPECT_NO_THROW(t.reports({}, t0)[0].to_json().dump());
}

TEST(WebClients, TableHoldsAtMost65AndEvictsTheLeastRecent) {
  WebClientTable t;
  const MonoTime t0 = MonoTime{} + std::chrono::hours(1);
  for (int i = 0; i < 65; ++i) t.record("10.0.1." + std::to_string(i), "/", "", t0 + std::chrono::seconds(i));
  EXPECT_EQ(t.size(), 65u);
  t.record("10.0.1.3", "/", "", t0 + std::chrono::seconds(100));  // known: nothing removed
  EXPECT_EQ(t.size(), 65u);
  t.record("10.0.2.1", "/", "", t0 + std::chrono::seconds(101));
  EXPECT_EQ(t.size(), 65u);
  const auto snap = t.snapshot();
  EXPECT_FALSE(snap.count("10.0.1.0"));
  EXPECT_TRUE(snap.count("10.0.1.3"));
  EXPECT_TRUE(snap.count("10.0.2.1"));
}

TEST(WebClients, ReportsAreRecentFirstAtMostTwelveAndMarkLocalOnes) {
  WebClientTable t;
  // Starting two hours in keeps the times positive when 30 minutes are taken off.
  const MonoTime t0 = MonoTime{} + std::chrono::hours(2);
  for (int i = 0; i < 13; ++i) t.record("192.168.1." + std::to_string(i), "/", "", t0 - std::chrono::seconds(i));
  t.record("127.0.0.1", "/", "", t0 - std::chrono::seconds(1800));  // silent for 30 minutes: left out
  t.record("::1", "/", "", t0 - std::chrono::milliseconds(500));
  const auto r = t.reports({"192.168.1.4"}, t0);
  ASSERT_EQ(r.size(), 12u);
  EXPECT_EQ(r[0].ip, "192.168.1.0");
  EXPECT_EQ(r[1].ip, "::1");
  EXPECT_TRUE(r[1].local);
  EXPECT_EQ(r[1].ago_ms, 500u);
  for (const auto& c : r) {
    EXPECT_NE(c.ip, "127.0.0.1");
    EXPECT_EQ(c.local, c.ip == "::1" || c.ip == "192.168.1.4") << c.ip;
  }
  EXPECT_EQ(r[0].to_json().dump(), R"({"ip":"192.168.1.0","device":"other","agoMs":0,"hits":1,"path":"/","local":false})");
}

}  // namespace
}  // namespace ksrn
