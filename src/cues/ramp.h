#pragma once
// A ramp's value at a position of its span, and the send that only goes out when the value moved.
#include <optional>

#include "cues/engine_state.h"
#include "cues/schedule.h"

namespace ksrn {

// The value to send at `position` (0 = first frame, 1 = end), converted for the parameter: rounded for an
// integer parameter, mapped to 0..1 (six decimals) for a normalised one, raw otherwise. None without
// keyframes or for a value that is not finite.
std::optional<double> ramp_value(const SchedRamp& ramp, double position);

// Sends the value to every target when it differs from the last one sent for this ramp id.
void send_ramp_if_changed(CueEngineState& state, const SchedRamp& ramp, double position);

}  // namespace ksrn
