#pragma once
// What the web remote reads from other subsystems (clock, OSC input), gathered in one place.
#include <cstdint>
#include <optional>
#include <string>

namespace ksrn {

// The clock state text {"frame","pos","fps","running","src",...}.
std::string remote_clock_state_json();

// The /tc body for the current timecode.
std::string remote_tc_json();

// The running main OSC input listener's port, 0 when none runs.
uint16_t remote_osc_input_port();

}  // namespace ksrn
