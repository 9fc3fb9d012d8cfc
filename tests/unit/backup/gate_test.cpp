// The gate on the firing thread with backup on: what it sends, holds and drops, and what it notes.
#include <gtest/gtest.h>

#include "backup_on.h"
#include "cues/engine_state.h"

namespace ksrn {
namespace {

using namespace std::chrono_literals;

// The base fixture gives this machine role 2, so the role-1 peer added here outranks it and the
// gate has to hold for that peer.
class GateTest : public test::BackupOnTest {
 protected:
  // A peer heard every 50 ms for 3 s: alive, stable, live, role 1, listing and claiming the key.
  void add_stable_leader(std::vector<std::pair<std::string, int64_t>> lf = {}) {
    Beat b;
    b.r = 1;
    b.h = true;
    b.t = {{"10.9.9.9:7000", false}};
    b.own = {"10.9.9.9:7000"};
    b.lf = std::move(lf);
    // Stores 61 beats up to the present. One old beat would leave the peer silent and one fresh
    // beat would make it a newcomer; only the unbroken run makes it both alive and stable.
    for (MonoTime t = clock.now() - 3s; t <= clock.now(); t += 50ms) peer_table().store(b, 0x77, "10.0.0.2", t);
  }
  const SchedMsg msg{"10.9.9.9", 7000, "/composition/layers/1/clips/1/connect", {OscArg::Int(1)}};
};

TEST_F(GateTest, AloneEveryMessageIsSentJournalledAndNoted) {
  begin_backup_frame(100);
  // When set, CUE_FRAME takes the place of the frame given to begin_backup_frame: the first send
  // is journalled under 90, the second, after the reset, under 100. The fixture does not clear it,
  // so the test has to.
  CUE_FRAME = 90;
  gate_cue_send(msg);
  CUE_FRAME.reset();
  gate_cue_send(msg);
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_EQ(step_sent(), 2u);
  EXPECT_EQ(step_withheld(), 0u);
  EXPECT_TRUE(sent_journal().contains("10.9.9.9:7000|90|/composition/layers/1/clips/1/connect|[Int(1)]", clock.now()));
  EXPECT_TRUE(sent_journal().contains("10.9.9.9:7000|100|/composition/layers/1/clips/1/connect|[Int(1)]", clock.now()));
  const auto recent = sent_targets().recent(clock.now());
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0], (std::pair<std::string, int64_t>{"10.9.9.9:7000", 100}));
}

TEST_F(GateTest, HeldForTheStableLeaderTransportDroppedButCounted) {
  add_stable_leader();
  // The fixture does not reset this counter, so only the difference is compared.
  const uint64_t held_before = BACKUP_FLAGS.held.load();
  begin_backup_frame(100);
  gate_cue_send(msg);
  gate_cue_send(SchedMsg{"10.9.9.9", 7000, "/layers/1/clips/1/TRANSPORT/position", {OscArg::Float(0.5f)}});
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(step_withheld(), 2u);
  EXPECT_EQ(BACKUP_FLAGS.held.load() - held_before, 2u);
  held_queue().with_locked([&](auto& q) {
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].owner, 0x77u);
    EXPECT_EQ(q[0].frame, 100);
    EXPECT_EQ(q[0].msg.address, msg.address);
  });
}

TEST_F(GateTest, CoveredByAPeersRecentSend) {
  // The same peer would also be a reason to hold, as in the test before. The empty queue shows
  // that being covered comes first: the peer's send at 130 already covers frame 100, so nothing is
  // kept for later.
  add_stable_leader({{"10.9.9.9:7000", 130}});
  begin_backup_frame(100);
  gate_cue_send(msg);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(step_withheld(), 1u);
  held_queue().with_locked([](auto& q) { EXPECT_TRUE(q.empty()); });
}

TEST_F(GateTest, RefusedSendIsNotJournalled) {
  set_thread_cue_sink(nullptr);  // the real sender refuses port 0 at once
  begin_backup_frame(100);
  gate_cue_send(SchedMsg{"10.9.9.9", 0, "/x", {}});
  EXPECT_FALSE(sent_journal().contains("10.9.9.9:0|100|/x|[]", clock.now()));
  // A target noted here would announce a send that never happened, and peers would take their own
  // copy of the cue as covered.
  EXPECT_TRUE(sent_targets().recent(clock.now()).empty());
}

TEST_F(GateTest, MutedAndDisabled) {
  begin_backup_frame(1);
  BACKUP_FLAGS.mute = true;
  gate_cue_send(msg);
  EXPECT_TRUE(sent.empty());
  BACKUP_FLAGS.mute = false;
  BACKUP_FLAGS.enabled = false;
  // This leader would make an enabled gate hold the message; with backup off it has no say.
  add_stable_leader();
  gate_cue_send(msg);  // backup off: straight out, nothing counted
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(step_sent(), 0u);
}

TEST_F(GateTest, RewindOfMoreThanTwoFramesForgetsSentTargets) {
  begin_backup_frame(1000);
  gate_cue_send(msg);
  LAST_STEPPED_FRAME = 1000;
  BACKUP_FLAGS.beat_now = false;
  // 998 is two frames back from 1000 and is tolerated; 997 is three back, so the noted targets are
  // cleared and a beat is asked for. LAST_STEPPED_FRAME stays at 1000 between the two calls,
  // otherwise the second would be a step of just one frame.
  begin_backup_frame(998);
  EXPECT_FALSE(sent_targets().recent(clock.now()).empty());
  EXPECT_FALSE(BACKUP_FLAGS.beat_now.load());
  begin_backup_frame(997);
  EXPECT_TRUE(sent_targets().recent(clock.now()).empty());
  EXPECT_TRUE(BACKUP_FLAGS.beat_now.load());
  LAST_STEPPED_FRAME = INT64_MIN;  // the extremes never overflow
  begin_backup_frame(INT64_MIN);
  LAST_STEPPED_FRAME = INT64_MAX;
  begin_backup_frame(INT64_MAX);
}

}  // namespace
}  // namespace ksrn
