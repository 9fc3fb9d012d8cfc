#pragma once
#include "app/dispatcher.h"

namespace ksrn {

// Clock, LTC reader, input preview, device list and measurement commands.
void register_timecode_commands(CommandTable& table);

// The groups it installs.
void register_clock_commands(CommandTable& table);
void register_ltc_commands(CommandTable& table);

}  // namespace ksrn
