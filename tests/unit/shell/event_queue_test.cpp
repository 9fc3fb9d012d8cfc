// A page's event queue stays bounded whatever the back end emits while the page takes nothing.
#include "shell/browser/event_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace ksrn {
namespace {

std::string frame(const std::string& event, const std::string& payload) {
  return "data: {\"event\":\"" + event + "\",\"payload\":" + payload + "}\n\n";
}

TEST(EventQueue, AWholeStateReplacesItsPredecessorUnlessAnotherEventCameBetween) {
  EventQueue q(1 << 20);
  ASSERT_TRUE(q.push("backup-peers", frame("backup-peers", "1")));
  ASSERT_TRUE(q.push("timecode-tick", frame("timecode-tick", "1")));
  ASSERT_TRUE(q.push("backup-peers", frame("backup-peers", "2")));
  ASSERT_TRUE(q.push("osc-in", frame("osc-in", "\"a\"")));
  ASSERT_TRUE(q.push("timecode-tick", frame("timecode-tick", "2")));
  ASSERT_TRUE(q.push("backup-peers", frame("backup-peers", "3")));
  ASSERT_TRUE(q.push("timecode-tick", frame("timecode-tick", "3")));
  // The page sees the states current at "osc-in" before it, and only the newest after it.
  EXPECT_EQ(q.drain(), frame("timecode-tick", "1") + frame("backup-peers", "2") + frame("osc-in", "\"a\"") +
                           frame("backup-peers", "3") + frame("timecode-tick", "3"));
  EXPECT_EQ(q.drain(), "");
  EXPECT_EQ(q.bytes(), 0u);
}

// The flood of the heartbeat case: peer lists of long names from many ids, emitted while the page reads nothing.
TEST(EventQueue, AFloodOfWholeStatesKeepsOneAndOtherEventsEndTheStreamAtTheBound) {
  EventQueue q(1 << 20);
  const std::string peers = frame("backup-peers", "\"" + std::string(64 * 1024, 'n') + "\"");
  for (int i = 0; i < 100'000; ++i) ASSERT_TRUE(q.push("backup-peers", peers));
  EXPECT_EQ(q.bytes(), peers.size());

  const std::string in = frame("osc-in", "\"" + std::string(1000, 'x') + "\"");
  size_t taken = 0;
  while (q.push("osc-in", in)) ++taken;
  EXPECT_GT(taken, 900u);
  EXPECT_TRUE(q.closed());
  EXPECT_EQ(q.bytes(), 0u);
  EXPECT_FALSE(q.push("backup-peers", peers));
  EXPECT_EQ(q.drain(), "");
}

}  // namespace
}  // namespace ksrn
