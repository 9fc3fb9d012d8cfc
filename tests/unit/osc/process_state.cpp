// The OSC tables live once per process. After each test the listeners stop and the tables and flags are
// reset, so the tests pass in any order within one process as well as one process each.
#include <gtest/gtest.h>

#include "osc/listener_flags.h"
#include "osc/listener_slot.h"
#include "osc/osc_sources.h"

namespace ksrn {
namespace {

class ResetOscState : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    osc_input_listener().stop();
    osc_feedback_listener().stop();
    LISTENER_FLAGS.reset_for_tests();
    osc_sources().reset_for_tests();
  }
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetOscState);
  return true;
}();

}  // namespace
}  // namespace ksrn
