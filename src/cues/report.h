#pragma once
// The two events that carry a CueReport to the front end.
#include <cstdint>

#include "cues/engine_state.h"
#include "shell/shell.h"
#include "util/json.h"

namespace ksrn {

// {"folder","frame","ids","gap","down","up","held","paused","resumed"}, with "session" first when given.
Json cue_report_json(const CueReport& report, std::optional<uint64_t> session = std::nullopt);

// "ltc-cues" with the reader's session.
void emit_ltc_cues(const AppHandle& app, const CueReport& report, uint64_t session);

// "clock-cues": the same report without a session.
void emit_clock_cues(const AppHandle& app, const CueReport& report);

}  // namespace ksrn
