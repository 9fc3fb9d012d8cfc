// The show fingerprint, the applied-show alias and the show hash cache.
#include <gtest/gtest.h>

#include "backup/flags.h"
#include "backup/show_hash.h"
#include "project/session_store.h"

namespace ksrn {
namespace {

// Follows a show's hash from session text to reported value. The text is reduced to a canonical
// project text and fingerprinted, and while backup is on, light-session pushes feed the hash that
// readers get back. After backup_applied the leader's hash is reported instead, until a push
// brings a different project. This state and BACKUP_FLAGS are global, so the fixture resets both
// around each of its tests.
TEST(ShowFingerprint, TestVectors) {
  const char* light = R"({"v":3,"project":{"savedAt":"x","b":[1,2.50],"a":"\/"}})";
  // Only the project's contents remain: v and savedAt are gone, the keys are sorted, 2.50 has
  // become 2.5 and the escaped slash a plain one.
  EXPECT_EQ(canonical_project_text(light), R"({"a":"/","b":[1,2.5]})");
  EXPECT_EQ(show_fingerprint(light), 0x2e40851b5919763bu);
  // An empty project has a fingerprint of its own; 0 is kept for texts without a project object.
  EXPECT_EQ(show_fingerprint(R"({"project":{}})"), 0x08f44b07b5901a25u);
}

TEST(ShowFingerprint, IgnoresWhatIsLocalToOneMachine) {
  const uint64_t base = show_fingerprint(
      R"({"v":3,"at":1,"project":{"fps":25,"ltc":{"frames":"x","channel":1},"folders":[{"id":"f","n":1.5}]}})");
  // The base carries at and ltc.channel, which these lack, and they add key order, 1.50 for 1.5,
  // an escaped x, a repeated fps and device choices: none of it may count.
  for (const char* same : {
           R"({"project":{"folders":[{"n":1.50,"id":"f"}],"ltc":{"frames":"x","audioInput":"mic"},"fps":25},"v":4,"path":"/p","dirty":true,"discarded":false})",
           R"({"project":{"fps":25,"ltc":{"frames":"\u0078"},"folders":[{"id":"f","n":1.5}],"savedAt":"now","panels":{},"activeFolderId":"f","oscInputs":[],"offsetFrames":3,"tracks":[1]}})",
           R"({"project":{"fps":25,"fps":25,"ltc":{"frames":"x","inputDeviceId":"d","outputDeviceId":"o","audioOutput":"s","multitrackEnable":true,"oscInputPort":1,"oscInputIp":"i"},"folders":[{"id":"f","n":1.5}]}})",
       })
    EXPECT_EQ(show_fingerprint(same), base) << same;
  for (const char* differs : {
           R"({"project":{"fps":25.0,"ltc":{"frames":"x"},"folders":[{"id":"f","n":1.5}]}})",  // 25 and 25.0 differ
           R"({"project":{"fps":25,"ltc":{"frames":"y"},"folders":[{"id":"f","n":1.5}]}})",
           R"({"project":{"fps":25,"ltc":"text","folders":[{"id":"f","n":1.5}]}})",
       })
    EXPECT_NE(show_fingerprint(differs), base) << differs;
  for (const char* none : {R"({"project":null})", R"({"project":[]})", R"({"v":3})", "not json", "[]"})
    EXPECT_EQ(show_fingerprint(none), 0u) << none;
}

class AppliedShowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_show_hash_state();
    BACKUP_FLAGS.enabled = true;
  }
  void TearDown() override {
    BACKUP_FLAGS.enabled = false;
    reset_show_hash_state();
  }
};

TEST_F(AppliedShowTest, AliasLastsUntilTheShowChanges) {
  const char* f_text = R"({"project":{"a":1}})";
  const char* g_text = R"({"project":{"a":2}})";
  const uint64_t f = show_fingerprint(f_text), g = show_fingerprint(g_text);
  backup_applied("00000000000000ab", "Main");
  EXPECT_EQ(current_show_hash(), 0xabu);
  EXPECT_EQ(matched_leader_hash(), 0xabu);
  EXPECT_EQ(sync_state().dump(), R"({"from":"Main","state":"applied"})");
  note_light_session_push(f_text);  // records F, keeps reporting the leader's hash
  EXPECT_EQ(current_show_hash(), 0xabu);
  note_light_session_push(f_text);
  EXPECT_EQ(current_show_hash(), 0xabu);
  note_light_session_push(g_text);
  EXPECT_EQ(current_show_hash(), g);
  // Going back to the first project does not revive the alias: its own fingerprint is reported
  // now, not 0xab.
  note_light_session_push(f_text);
  EXPECT_EQ(current_show_hash(), f);
}

TEST_F(AppliedShowTest, InvalidHashOnlySetsTheSyncState) {
  note_light_session_push(R"({"project":{"a":1}})");
  const uint64_t before = current_show_hash();
  // Empty, a sign alone, no hex digits, negative, and 17 digits, one more than 64 bits can hold.
  for (const char* bad : {"", "+", "xyz", "-1", "11111111111111111"}) {
    backup_applied(bad, "B");
    EXPECT_EQ(current_show_hash(), before) << bad;
    EXPECT_EQ(sync_state().dump(), R"({"from":"B","state":"applied"})");
  }
  EXPECT_EQ(matched_leader_hash(), 0u);
}

TEST_F(AppliedShowTest, NoShowIsAStateOfItsOwn) {
  // A push without a project is "no show" (0), remembered, not recomputed on every read.
  note_light_session_push(R"({"project":null})");
  EXPECT_EQ(current_show_hash(), 0u);
  EXPECT_EQ(current_show_hash_text(), "0000000000000000");
  // With backup off a push forgets the hash; the next reader works it out from the stored session.
  BACKUP_FLAGS.enabled = false;
  note_light_session_push("{}");
  store_light_session(R"({"project":{}})");
  BACKUP_FLAGS.enabled = true;
  // This is the empty project's test vector, so it must come from the stored session: the pushed
  // {} has no project and would give 0.
  EXPECT_EQ(current_show_hash(), 0x08f44b07b5901a25u);
}

}  // namespace
}  // namespace ksrn
