#pragma once
// The state the gate and loop tests start from: backup on for a role-2 machine with empty tables, every rule
// on a virtual clock, the messages the gate or the loop sends collected in `sent`.
#include <gtest/gtest.h>

#include "backup/config.h"
#include "backup/flags.h"
#include "backup/gate.h"
#include "backup/peers.h"

namespace ksrn::test {

class BackupOnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_backup_clock(&clock);
    set_thread_cue_sink(&sink);
    BackupConfig c = read_backup_config();
    c.role = 2;
    store_backup_config(c);
    peer_table().clear();
    sent_targets().clear();
    held_queue().with_locked([](auto& q) { q.clear(); });
    BACKUP_FLAGS.enabled = true;
    BACKUP_FLAGS.mute = false;
    BACKUP_FLAGS.beat_now = false;
    LAST_STEPPED_FRAME = INT64_MIN;
  }
  void TearDown() override {
    BACKUP_FLAGS.enabled = false;
    set_thread_cue_sink(nullptr);
    set_backup_clock(nullptr);
    peer_table().clear();
    held_queue().with_locked([](auto& q) { q.clear(); });
    store_backup_config(backup_config_default());
  }

  // Each test an hour after the last, so what earlier tests left in the process-wide journal is long past.
  static inline int hours = 1000;
  ManualClock clock{MonoTime{} + std::chrono::hours(++hours)};
  std::vector<SchedMsg> sent;
  CueSink sink = [this](const SchedMsg& m) { sent.push_back(m); };
};

}  // namespace ksrn::test
