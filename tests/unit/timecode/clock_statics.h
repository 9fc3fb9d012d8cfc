#pragma once
// Puts the timecode's process-wide state back to its values at load, around every test that touches it.
#include <gtest/gtest.h>

#include "timecode/clock.h"
#include "timecode/reader_slot.h"
#include "timecode/snapshot.h"

namespace ksrn::test {

inline void reset_timecode_statics() {
  CLOCK_FPS = 30;
  CLOCK_FRAMES = 0;
  CLOCK_RUNNING = false;
  CLOCK_REANCHOR.reanchor = false;
  CLOCK_REANCHOR.seek = false;
  SCRUB_PENDING = false;
  LTC_OFFSET_FRAMES = 0;
  CLOCK_ANCHOR.set(std::nullopt);
  LTC_READER.take();
  LTC_ACTIVE = false;
  LTC_COMP_US = 0;
  publish_ltc_state(std::nullopt);
}

class TimecodeStatics : public ::testing::Test {
 protected:
  void SetUp() override { reset_timecode_statics(); }
  void TearDown() override { reset_timecode_statics(); }
};

}  // namespace ksrn::test
