#pragma once
// What the web remote reads from other subsystems (clock, native texts, OSC input, the main window's
// command delivery), gathered in one place.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace ksrn {

// The clock state text {"frame","pos","fps","running","src",...}.
std::string remote_clock_state_json();

// The /tc body for the current timecode.
std::string remote_tc_json();

// The native text for a key, or the English default.
std::string remote_ui_string(std::string_view key, std::string_view english);

// The running main OSC input listener's port, 0 when none runs.
uint16_t remote_osc_input_port();

// One command for the main window: the "web-remote-cmd" event, queued for polling when it cannot be
// delivered.
void remote_deliver_command(const AppHandle& app, const std::string& text);

}  // namespace ksrn
