#pragma once
// This machine's timing as the heartbeat announces it: the source, where it stands, and whether the
// installed schedule follows the source that actually runs ("live").
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "util/clock.h"

namespace ksrn {

struct LocalTimeSource {
  std::string src;  // "ltc", "clock" or "off"
  int64_t pos = 0;
  uint64_t fps = 1;
  bool live = false;
  bool running = false;
};

LocalTimeSource local_time_source(const Clock& clock = system_clock());

// LIVE_SINCE: since when local_time_source has reported live without a break; kept by the backup loop.
std::optional<MonoTime> live_since();
// The loop's live stamp: empties it when not live, sets it to now when live and empty.
void update_live_since(bool live, MonoTime now);

}  // namespace ksrn
