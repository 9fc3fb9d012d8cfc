// The heartbeat on the wire and the peer table it feeds, on virtual time.
#include <gtest/gtest.h>

#include <algorithm>

#include "backup/beat.h"
#include "backup/peers.h"

namespace ksrn {
namespace {

using namespace std::chrono_literals;

Beat sample_beat() {
  Beat b;
  b.m = "ksrn";
  b.g = "KSRN";
  b.id = "00000000000000aa";
  b.n = "Main";
  b.r = 1;
  b.ver = "3.1.1";
  b.h = true;
  b.s = "clock";
  b.p = -5;
  b.lf = {{"10.0.0.9:7000", 1000}};
  b.own = {"10.0.0.9:7000"};
  b.f = 30;
  b.run = true;
  b.t = {{"10.0.0.9:7000", false}};
  b.sh = "0000000000000000";
  b.hp = 40405;
  b.inst = "00000000000000bb";
  return b;
}

TEST(BeatWire, NineteenKeysInOrderAndRoundTrip) {
  const Beat b = sample_beat();
  const std::string text = encode_beat(b);
  EXPECT_EQ(text,
            R"({"m":"ksrn","g":"KSRN","id":"00000000000000aa","n":"Main","r":1,"ver":"3.1.1","h":true,"s":"clock",)"
            R"("p":-5,"lf":[["10.0.0.9:7000",1000]],"own":["10.0.0.9:7000"],"f":30,"run":true,"fo":null,)"
            R"("t":[["10.0.0.9:7000",false]],"sh":"0000000000000000","hp":40405,"bye":false,"inst":"00000000000000bb"})");
  EXPECT_EQ(decode_beat(text), b);
}

TEST(BeatWire, MissingKeysTakeEmptyValues) {
  auto b = decode_beat(R"( {"m":"ksrn","g":"KSRN","id":"1","x":[1,{"y":2}]} )");
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->bye);
  EXPECT_FALSE(b->h);
  EXPECT_FALSE(b->fo);
  EXPECT_TRUE(b->lf.empty());
}

TEST(BeatWire, RefusesMalformedBeats) {
  for (const char* text : {
           R"({"m":"ksrn","id":"1","id":"2"})",  // a key twice
           R"({"r":256})", R"({"r":-1})", R"({"r":1.5})", R"({"hp":65536})", R"({"f":-1})",
           R"({"p":9223372036854775808})", R"({"h":1})", R"({"lf":[["k"]]})", R"({"lf":[["k",1.0]]})",
           R"({"t":[["k",1]]})", R"({"own":[1]})", R"({"fo":5})", R"({"m":"ksrn"} {})", "[]", "", "\xff",
       })
    EXPECT_FALSE(decode_beat(text)) << text;
}

TEST(BeatWire, BoundedToOneDatagram) {
  Beat b = sample_beat();
  for (int i = 0; i < 5000; ++i) b.t.emplace_back("host-" + std::to_string(i) + ".example:7000", false);
  bool trimmed = false;
  const std::string text = encode_beat_bounded(b, kMaxBeatBytes, trimmed);
  EXPECT_TRUE(trimmed);
  EXPECT_LE(text.size(), kMaxBeatBytes);
  ASSERT_TRUE(decode_beat(text));
  EXPECT_EQ(decode_beat(text)->own, b.own);  // only the long list was cut
  encode_beat_bounded(sample_beat(), kMaxBeatBytes, trimmed);
  EXPECT_FALSE(trimmed);
}

class PeerTableTest : public ::testing::Test {
 protected:
  DatagramOutcome feed(Beat b, uint64_t own_id = 0x50) {
    return handle_datagram(table, encode_beat(b), "10.0.0.2", clock.now(), "KSRN", own_id, "00000000000000cc");
  }
  ManualClock clock;
  PeerTable table;
};

TEST_F(PeerTableTest, IgnoresOtherGroupsBadIdsAndItself) {
  Beat b = sample_beat();
  b.g = "ksrn";  // letter case differs
  EXPECT_EQ(feed(b), DatagramOutcome::Ignored);
  for (const char* id : {"0", "", "11111111111111111", "00g1", "-1"}) {
    b = sample_beat();
    b.id = id;
    EXPECT_EQ(feed(b), DatagramOutcome::Ignored) << id;
  }
  b = sample_beat();
  b.m = "KSRN";
  EXPECT_EQ(feed(b), DatagramOutcome::Ignored);
  b = sample_beat();
  b.id = "+1f";
  EXPECT_EQ(feed(b), DatagramOutcome::Stored);
  ASSERT_EQ(table.entries().size(), 1u);
  EXPECT_EQ(table.entries()[0].id, 31u);
  EXPECT_EQ(table.entries()[0].addr, "10.0.0.2");
  // Own identity: from this process nothing happens, from another the identity is renewed.
  b = sample_beat();
  b.inst = "00000000000000cc";
  EXPECT_EQ(feed(b, 0xaa), DatagramOutcome::Own);
  b.inst = "";
  EXPECT_EQ(feed(b, 0xaa), DatagramOutcome::Own);
  b.inst = "00000000000000dd";
  EXPECT_EQ(feed(b, 0xaa), DatagramOutcome::Renew);
  EXPECT_EQ(table.entries().size(), 1u);
}

TEST_F(PeerTableTest, AliveStableAndTheSinceRule) {
  const MonoTime start = clock.now();
  for (int i = 0; i < 50; ++i) {
    feed(sample_beat());
    clock.advance(50ms);
  }
  auto e = table.entries().at(0);
  EXPECT_EQ(e.since, start);
  EXPECT_TRUE(peer_is_alive(e, clock.now()));
  EXPECT_TRUE(peer_is_stable(e, clock.now()));  // 2.5 s after the first beat
  clock.advance(300ms);                         // 350 ms gap: the wait is not restarted
  feed(sample_beat());
  EXPECT_EQ(table.entries().at(0).since, start);
  clock.advance(450ms);  // 450 ms gap: it is
  EXPECT_FALSE(peer_is_alive(table.entries().at(0), clock.now()));
  feed(sample_beat());
  e = table.entries().at(0);
  EXPECT_EQ(e.since, clock.now());
  EXPECT_FALSE(peer_is_stable(e, clock.now() + 2499ms));
  EXPECT_TRUE(peer_is_stable(e, clock.now() + 2500ms));
}

TEST_F(PeerTableTest, GoodbyeStaysNotAliveUntilExpiry) {
  feed(sample_beat());
  clock.advance(1s);
  Beat bye = sample_beat();
  bye.bye = true;
  bye.h = false;
  feed(bye);
  auto e = table.entries().at(0);
  EXPECT_FALSE(peer_is_alive(e, clock.now()));
  EXPECT_EQ(e.since, clock.now());
  EXPECT_TRUE(table.alive_ids(clock.now()).empty());
}

TEST_F(PeerTableTest, ExpiryAtOneHundredTwentySeconds) {
  Beat other = sample_beat();
  other.id = "00000000000000ee";
  feed(sample_beat());
  clock.advance(119900ms);
  feed(other);
  EXPECT_EQ(table.entries().size(), 2u);
  clock.advance(100ms);  // the first is now 120 s old
  feed(other);
  ASSERT_EQ(table.entries().size(), 1u);
  EXPECT_EQ(table.entries()[0].id, 0xeeu);
}

// Anyone on the network can send heartbeats under made-up identities with long texts: what the table keeps
// stays bounded, and a flood of silent made-up machines never pushes out a machine that is still heard.
TEST_F(PeerTableTest, MadeUpPeersAndLongTextsStayBounded) {
  Beat real = sample_beat();
  real.id = "0000000000000001";
  real.n = std::string(100'000, 'x');
  real.ver.clear();
  for (int i = 0; i < 70; ++i) real.ver += "\xc3\xa9";  // é: cut on a character, not a byte
  real.fo = std::string(5000, 'f');
  ASSERT_EQ(feed(real), DatagramOutcome::Stored);
  const PeerEntry kept = table.entries().at(0);
  EXPECT_EQ(kept.beat.n, std::string(kMaxPeerTextChars, 'x'));
  EXPECT_EQ(kept.beat.ver.size(), 2 * kMaxPeerTextChars);
  EXPECT_EQ(*kept.beat.fo, std::string(kMaxPeerTextChars, 'f'));

  const auto made_up = [&](size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i) {
      Beat b = sample_beat();
      b.id = "1" + std::string(15 - std::to_string(i).size(), '0') + std::to_string(i);
      feed(b);
    }
  };
  made_up(0, 3 * kMaxPeers);
  EXPECT_EQ(table.entries().size(), kMaxPeers);
  clock.advance(1s);  // all are silent now
  feed(real);         // the real machine goes on being heard
  made_up(1000, 3 * kMaxPeers);
  const auto entries = table.entries();
  EXPECT_EQ(entries.size(), kMaxPeers);
  EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const PeerEntry& e) { return e.id == 1; }));
  // Once every kept machine is alive a new one waits for a place.
  Beat late = sample_beat();
  late.id = "00000000000000ff";
  feed(late);
  EXPECT_EQ(table.entries().size(), kMaxPeers);
  const auto after = table.entries();
  EXPECT_FALSE(std::any_of(after.begin(), after.end(), [](const PeerEntry& e) { return e.id == 0xff; }));
}

TEST_F(PeerTableTest, LeaderIsTheLowestOutrankingAlivePeer) {
  auto beat = [](const char* id, uint8_t role) {
    Beat b = sample_beat();
    b.id = id;
    b.r = role;
    b.h = false;  // the live flag plays no part
    return b;
  };
  feed(beat("0000000000000009", 2));
  feed(beat("0000000000000008", 2));
  feed(beat("0000000000000001", 3));
  EXPECT_EQ(table.pick_leader(clock.now(), 3, 0x50)->id, 8u);
  EXPECT_EQ(table.pick_leader(clock.now(), 2, 0x50)->id, 8u);
  EXPECT_FALSE(table.pick_leader(clock.now(), 1, 0x50));
  EXPECT_FALSE(table.pick_leader(clock.now(), 2, 0x05));
  feed(beat("0000000000000002", 0));  // role 0 counts as 1
  EXPECT_EQ(table.pick_leader(clock.now(), 2, 0x50)->id, 2u);
  clock.advance(400ms);
  EXPECT_FALSE(table.pick_leader(clock.now(), 3, 0x50));
}

}  // namespace
}  // namespace ksrn
