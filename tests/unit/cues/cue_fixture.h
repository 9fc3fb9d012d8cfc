#pragma once
// Shared set-up of the engine tests: virtual time for the engine, and a capture of every message the gate
// passes with the cue frame it carried.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cues/backup_gate.h"
#include "cues/cue_clock.h"
#include "cues/engine.h"
#include "cues/installed.h"
#include "cues/schedule_reader.h"
#include "util/clock.h"

namespace ksrn::test {

struct Sent {
  SchedMsg msg;
  std::optional<int64_t> cue_frame;
};

class CueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_cue_clock(&clock);
    set_thread_cue_sink(&sink_fn);
  }
  void TearDown() override {
    set_thread_cue_sink(nullptr);
    set_cue_clock(nullptr);
    clear_installed_schedule();
  }

  // A schedule read and prepared exactly as ltc_set_schedule does.
  static Schedule schedule(const Json& doc) {
    Schedule s = read_schedule(doc);
    prepare_schedule(s);
    return s;
  }

  // Addresses sent, in order.
  std::vector<std::string> addresses() const {
    std::vector<std::string> out;
    for (const auto& s : sent) out.push_back(s.msg.address);
    return out;
  }

  ManualClock clock;
  std::vector<Sent> sent;
  CueSink sink_fn = [this](const SchedMsg& m) { sent.push_back(Sent{m, CUE_FRAME}); };
};

inline Json msg(const std::string& address, int port = 7000) {
  return Json{{"host", "127.0.0.1"}, {"port", port}, {"address", address}};
}

inline Json clip(const std::string& id, int64_t frame, int64_t dur = 1, bool strict = false) {
  return Json{{"id", id}, {"frame", frame}, {"dur", dur}, {"msgs", Json::array({msg("/" + id)})}, {"strict", strict}};
}

}  // namespace ksrn::test
