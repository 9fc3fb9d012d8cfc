#pragma once
#include "app/dispatcher.h"

namespace ksrn {

// OSC sending, listeners, link test, discovery, route checks, Resolume OSC preferences.
void register_osc_commands(CommandTable& table);

}  // namespace ksrn
