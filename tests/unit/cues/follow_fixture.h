#pragma once
// Follow tests: the engine's capture and virtual time, plus Resolume feedback tables on the same virtual
// clock ("Resolume says" lines) and a clean slate of learned group membership.
#include "cue_fixture.h"
#include "cues/follow_address.h"
#include "cues/follow_feedback.h"
#include "cues/follow_groups.h"

namespace ksrn::test {

class FollowTest : public CueTest {
 protected:
  void SetUp() override {
    CueTest::SetUp();
    set_follow_feedback(&feedback);
    forget_group_layers();
  }
  void TearDown() override {
    set_follow_feedback(nullptr);
    forget_group_layers();
    CueTest::TearDown();
  }

  // Resolume reports `address` with an integer (connected values, ignore-column-trigger settings).
  void says(const std::string& address, int32_t value) {
    OscValue v;
    v.tag = 'i';
    v.i = value;
    feedback.track(OscPacket{OscMessage{address, {v}}});
  }

  ResolumeFeedback feedback{clock};
};

// A follow on layer/clip with one target, 25 fps.
inline SchedFollow follow(const std::string& id, int64_t frame, int64_t dur, uint32_t layer, uint32_t clip) {
  SchedFollow f;
  f.id = id;
  f.frame = frame;
  f.dur = dur;
  f.layer = layer;
  f.clip = clip;
  f.targets = {Target{"127.0.0.1", 7000}};
  return f;
}

}  // namespace ksrn::test
