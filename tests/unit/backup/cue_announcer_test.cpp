// A cue the gate sends leaves in one system call with the heartbeat that announces it: the OSC sender's
// socket is a recorder, the announcer the real one.
#include <gtest/gtest.h>

#include "backup/beat.h"
#include "backup/config.h"
#include "backup/cue_announcer.h"
#include "backup_on.h"
#include "osc/osc_sender.h"
#include "support/batch_recorder.h"
#include "util/thread_name.h"

namespace ksrn {
namespace {

class CueAnnouncerTest : public test::BackupOnTest {
 protected:
  CueAnnouncerTest() {
    OscSender::Deps d{&system_clock(), system_osc_resolver(), spawn_named};
    d.open_socket = [s = socket](std::string&) { return s; };
    d.announcer = make_cue_announcer();
    sender = std::make_unique<OscSender>(std::move(d));
    // The gate notes the message, then hands it on: here to the recorded sender, marked announced.
    sink = [this](const SchedMsg& m) { ASSERT_TRUE(sender->send(m.host, m.port, m.address, m.args, [] {}).ok()); };
  }
  // One recorded call after the gate sent `msg`.
  test::BatchRecorder::Batch send_one(const SchedMsg& msg) {
    begin_backup_frame(200);
    gate_cue_send(msg);
    const auto calls = socket->calls(1);
    return calls.empty() ? test::BatchRecorder::Batch{} : calls[0];
  }
  std::shared_ptr<test::BatchRecorder> socket = std::make_shared<test::BatchRecorder>();
  std::unique_ptr<OscSender> sender;
  const SchedMsg msg{"10.9.9.9", 7000, "/composition/layers/1/clips/1/connect", {OscArg::Int(1)}};
};

TEST_F(CueAnnouncerTest, TheCueAndTheBeatNamingItLeaveInOneCall) {
  const auto batch = send_one(msg);
  ASSERT_GE(batch.size(), 2u);  // the cue, then the beat to each of its destinations (255.255.255.255 at least)
  EXPECT_EQ(batch[0].port, 7000);
  EXPECT_EQ(batch[0].bytes.substr(0, msg.address.size()), msg.address);
  for (size_t i = 1; i < batch.size(); ++i) {
    EXPECT_EQ(batch[i].port, backup_udp_port());
    EXPECT_EQ(batch[i].bytes, batch[1].bytes);
  }
  const auto beat = decode_beat(batch[1].bytes);
  ASSERT_TRUE(beat);
  EXPECT_FALSE(beat->bye);
  EXPECT_EQ(beat->lf, (std::vector<std::pair<std::string, int64_t>>{{"10.9.9.9:7000", 200}}));
}

TEST_F(CueAnnouncerTest, MutedForTheGoodbyeNoBeatRidesAlong) {
  // A cue that was queued before the quit still leaves, but an ordinary beat after the goodbyes would make
  // the peers count this machine alive again.
  begin_backup_frame(200);
  sender->send(msg.host, msg.port, msg.address, msg.args, [] { BACKUP_FLAGS.mute = true; });
  const auto calls = socket->calls(1);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size(), 1u);
  EXPECT_EQ(calls[0][0].port, 7000);
}

}  // namespace
}  // namespace ksrn
