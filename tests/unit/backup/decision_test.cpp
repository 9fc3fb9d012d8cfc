// The send decision as a table on virtual time, and the tables the gate keeps beside it.
#include <gtest/gtest.h>

#include "backup/decision.h"

namespace ksrn {
namespace {

using namespace std::chrono_literals;
using V = TargetVerdict;

// Lies between the peer identities 0x10 and 0x90, so with equal roles one peer wins the tie and
// the other loses it.
constexpr uint64_t kMe = 0x50;
const std::string kKey = "10.0.0.9:7000";

// The cases fill this by position, so a field inserted in the middle would shift the values of
// every longer row. `lists_t` and `claims_own` are separate because ranking by a stable peer looks
// at "t", while the newcomer cases turn on the claim in "own".
struct PeerSpec {
  uint64_t id;
  uint8_t role;
  std::chrono::milliseconds heard_ago;  // last heartbeat
  std::chrono::milliseconds since_ago;  // heard without a break since
  bool live = true;
  bool bye = false;
  bool lists_t = true;     // "t" holds the key
  bool claims_own = true;  // "own" holds the key
  std::optional<int64_t> lf;  // "lf" entry for the key
  // Equal to the value snapshot_of gives this machine, so a peer runs the same show unless its
  // case says otherwise.
  std::string sh = "aaaaaaaaaaaaaaaa";
};

struct Case {
  const char* name;
  std::vector<PeerSpec> peers;
  uint8_t own_role;
  std::optional<std::chrono::milliseconds> live_for;  // this machine live since; none: not live
  std::optional<int64_t> frame;
  V expected;
};

// Turns the ages of a case into points in time before the clock's present. Each peer also lists
// "other:1", so a peer without the key still has a list that is not empty.
BackupSnapshot snapshot_of(const Case& c, const ManualClock& clock) {
  const MonoTime now = clock.now();
  BackupSnapshot s;
  s.now = now;
  s.own_id = kMe;
  s.own_role = c.own_role;
  s.sh = "aaaaaaaaaaaaaaaa";
  // With a window of 120, a peer's send at frame 1000 covers frames 880 to 1000: 870 + 120 is only
  // 990, so 870 is not covered, and neither is 1001, which lies after the send.
  s.window = 120;
  if (c.live_for) s.live_since = now - *c.live_for;
  for (const auto& p : c.peers) {
    PeerEntry e;
    e.id = p.id;
    e.last_seen = now - p.heard_ago;
    e.since = now - p.since_ago;
    e.beat.r = p.role;
    e.beat.h = p.live;
    e.beat.bye = p.bye;
    e.beat.sh = p.sh;
    e.beat.t = {{"other:1", false}};
    if (p.lists_t) e.beat.t.emplace_back(kKey, false);
    if (p.claims_own) e.beat.own = {kKey};
    if (p.lf) e.beat.lf = {{kKey, *p.lf}};
    s.peers.push_back(peer_view(e, now));
  }
  return s;
}

const auto kLong = 10s;  // live for long enough that the own start window is over

// The lower role ranks first, then the lower identity. A peer is alive until it has been silent
// for 400 ms and stable once heard for 2.5 s without a break. Between a settled machine and a
// newcomer with the same show the rank is turned round: role 1 holds for a role-2 newcomer, and
// role 2 sends despite a role-1 newcomer. Two machines that have just met thus reach opposite
// answers, and one of them sends.
TEST(SendDecision, TableOfCases) {
  const std::vector<Case> cases = {
      {"no peers: send", {}, 2, std::nullopt, 100, V::send()},
      {"stable role-1 peer listing the key: role 2 holds",
       {{0x90, 1, 50ms, 5s}}, 2, kLong, 100, V::hold(0x90)},
      {"stable role-2 peer: role 1 sends", {{0x10, 2, 50ms, 5s}}, 1, kLong, 100, V::send()},
      {"equal roles: lower identity sends", {{0x10, 2, 50ms, 5s}}, 2, kLong, 100, V::hold(0x10)},
      {"equal roles: higher identity peer holds nothing", {{0x90, 2, 50ms, 5s}}, 2, kLong, 100, V::send()},
      {"peer not listing the key in t", {{0x90, 1, 50ms, 5s, true, false, false, false}}, 2, kLong, 100, V::send()},
      {"stable peer not live does not rank", {{0x90, 1, 50ms, 5s, false, false, true, false}}, 2, kLong, 100, V::send()},
      {"peer silent 400 ms is not alive", {{0x90, 1, 400ms, 5s}}, 2, kLong, 100, V::send()},
      {"peer heard 399 ms ago is alive", {{0x90, 1, 399ms, 5s}}, 2, kLong, 100, V::hold(0x90)},
      {"goodbye peer is not alive", {{0x90, 1, 10ms, 5s, true, true}}, 2, kLong, 100, V::send()},
      {"stable at 2.5 s", {{0x90, 1, 10ms, 2500ms}}, 2, kLong, 100, V::hold(0x90)},
      // Covered: a peer's recent send at frame P covers F when F <= P <= F + window.
      {"lf at 1000 covers 950", {{0x90, 3, 10ms, 5s, false, false, false, false, 1000}}, 1, kLong, 950, V::covered()},
      {"lf at 1000 covers 880 (edge of window)", {{0x90, 3, 10ms, 5s, false, false, false, false, 1000}}, 1, kLong, 880, V::covered()},
      {"lf at 1000 does not cover 1001", {{0x90, 3, 10ms, 5s, false, false, false, false, 1000}}, 1, kLong, 1001, V::send()},
      {"lf at 1000 does not cover 870", {{0x90, 3, 10ms, 5s, false, false, false, false, 1000}}, 1, kLong, 870, V::send()},
      {"silent peer still covers through lf", {{0x90, 3, 30s, 40s, false, true, false, false, 1000}}, 1, kLong, 1000, V::covered()},
      {"no frame: never covered", {{0x90, 3, 10ms, 5s, false, false, false, false, 1000}}, 1, kLong, std::nullopt, V::send()},
      // Newcomers (alive, live, not yet stable, claiming the key).
      {"lower-ranked newcomer, same show: this machine holds", {{0x90, 2, 10ms, 1s}}, 1, kLong, 100, V::hold(0x90)},
      {"lower-ranked newcomer, other show: send",
       {{0x90, 2, 10ms, 1s, true, false, true, true, std::nullopt, "bbbbbbbbbbbbbbbb"}}, 1, kLong, 100, V::send()},
      {"higher-ranked newcomer, other show: hold",
       {{0x10, 1, 10ms, 1s, true, false, true, true, std::nullopt, "bbbbbbbbbbbbbbbb"}}, 2, kLong, 100, V::hold(0x10)},
      {"higher-ranked newcomer, same show: send", {{0x10, 1, 10ms, 1s}}, 2, kLong, 100, V::send()},
      // This machine's own start: not live, or live for less than 200 ms.
      {"own start: live peer claiming the key", {{0x90, 3, 10ms, 5s}}, 1, 100ms, 100, V::hold(0x90)},
      {"own start over at 200 ms", {{0x90, 3, 10ms, 5s}}, 1, 200ms, 100, V::send()},
      {"not live: live peer claiming the key", {{0x90, 3, 10ms, 5s}}, 1, std::nullopt, 100, V::hold(0x90)},
      {"own start: stable outranking peer listing the key, not live",
       {{0x10, 1, 10ms, 5s, false, false, true, false}}, 2, std::nullopt, 100, V::hold(0x10)},
      {"own start: stable lower-ranked peer not live", {{0x90, 3, 10ms, 5s, false, false, true, false}}, 2, 50ms, 100, V::send()},
      {"own start: silent peer is skipped", {{0x90, 3, 500ms, 5s}}, 1, 50ms, 100, V::send()},
  };
  ManualClock clock;
  for (const auto& c : cases) {
    const BackupSnapshot s = snapshot_of(c, clock);
    // The target goes by two keys and the peers know only the second, so a match on either has to
    // be enough.
    EXPECT_EQ(decide_target(s, {"192.168.1.20:7000", kKey}, c.frame), c.expected) << c.name;
  }
}

TEST(SendDecision, BestOfSeveralStablePeersIsNamed) {
  ManualClock clock;
  // All three peers outrank this machine: 0x30 and 0x20 by role, 0x10 by its lower identity at
  // equal role 3. The best is neither the first in the list nor the one with the lowest identity,
  // so stopping at the first match would fail here.
  Case c{"", {{0x30, 2, 10ms, 5s}, {0x20, 1, 10ms, 5s}, {0x10, 3, 10ms, 5s}}, 3, kLong, 100, V::send()};
  EXPECT_EQ(decide_target(snapshot_of(c, clock), {kKey}, 100), V::hold(0x20));
}

TEST(SendDecision, TransportAddresses) {
  for (const char* a : {"/composition/layers/1/clips/2/transport/position", "/X/TRANSPORT/Position",
                        "/a/transport/position/behaviour/playdirection"})
    EXPECT_TRUE(is_transport_address(a)) << a;
  // Containing the two words is not enough: "/transport/position/x" is no transport address.
  // Letter case does not matter, as the table above shows.
  for (const char* a : {"/composition/layers/1/clips/2/connect", "/transport/position/x", ""})
    EXPECT_FALSE(is_transport_address(a)) << a;
}

TEST(SentTargetsTable, KeepsTheHighestFrameWithinFiveSeconds) {
  ManualClock clock;
  SentTargets t;
  const std::vector<std::string> k = {"h:1"};
  struct Step {
    std::chrono::milliseconds after;
    int64_t frame;
    int64_t announced;
  };
  // 480 is 20 below 500, inside the window of 120, so 500 stays. 700 is higher and replaces it.
  // 560 is 140 below 700, beyond the window, so it counts as a jump back and is taken although it
  // is lower.
  for (const Step& s : std::vector<Step>{{0ms, 500, 500}, {100ms, 480, 500}, {100ms, 700, 700}, {100ms, 560, 560},
                                         {6s, 100, 100}}) {
    clock.advance(s.after);
    t.note(k, s.frame, clock.now(), 120);
    const auto recent = t.recent(clock.now());
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].second, s.announced) << s.frame;
  }
  t.note(k, std::nullopt, clock.now(), 120);  // no frame: nothing noted
  // At exactly 5 s the entry is gone, unlike the journal below, where an entry of exactly 3 s
  // still counts.
  clock.advance(5s);
  EXPECT_TRUE(t.recent(clock.now()).empty());
}

TEST(SentJournalTable, DropsEntriesOlderThanThreeSecondsAndKeeps4000) {
  ManualClock clock;
  SentJournal j;
  j.push("a", clock.now());
  clock.advance(3s);
  j.push("b", clock.now());
  EXPECT_TRUE(j.contains("a", clock.now()));  // exactly 3 s stays
  EXPECT_EQ(j.size(), 2u);
  clock.advance(1ms);
  EXPECT_FALSE(j.contains("a", clock.now()));  // too old, though no push has removed it yet
  EXPECT_TRUE(j.contains("a", clock.now() - 2s));  // an earlier reading still sees it
  // This push is what removes "a": one entry leaves and one joins, so the size stays 2.
  j.push("c", clock.now());
  EXPECT_EQ(j.size(), 2u);
  // "b", "c" and the 4100 new entries make 4102, so the oldest 102 go, "c" among them, and n100 to
  // n4099 remain.
  for (int i = 0; i < 4100; ++i) j.push("n" + std::to_string(i), clock.now());
  EXPECT_EQ(j.size(), 4000u);
  EXPECT_FALSE(j.contains("c", clock.now()));
  j.withdraw("n4099");
  EXPECT_FALSE(j.contains("n4099", clock.now()));
  EXPECT_TRUE(j.contains("n4098", clock.now()));
}

TEST(HeldQueueTable, The4001stPushesOutTheOldest) {
  HeldQueue q;
  // The messages run from /m0 to /m4000. The last one exceeds the limit of 4000, /m0 leaves, and
  // /m1 becomes the front.
  for (int i = 0; i < 4001; ++i) q.push(HeldMessage{SchedMsg{"h", 1, "/m" + std::to_string(i), {}}, {"h:1"}, {}, i, 1});
  EXPECT_EQ(q.size(), 4000u);
  q.with_locked([](auto& queue) { EXPECT_EQ(queue.front().msg.address, "/m1"); });
}

TEST(JournalKey, FirstKeyFrameAddressAndArguments) {
  SchedMsg m{"h", 1, "/a", {OscArg::Int(3), OscArg::Str("x")}};
  EXPECT_EQ(journal_key("k:1", 5, m), "k:1|5|/a|[Int(3), Str(\"x\")]");
  // A missing frame is written as the lowest 64-bit value, so its key differs from that of a
  // message at frame 0.
  EXPECT_EQ(journal_key("k:1", std::nullopt, SchedMsg{"h", 1, "/a", {}}), "k:1|-9223372036854775808|/a|[]");
}

}  // namespace
}  // namespace ksrn
