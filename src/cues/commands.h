#pragma once
#include "app/dispatcher.h"

namespace ksrn {

// Schedule install, patch, clear, prefire and forget.
void register_cue_commands(CommandTable& table);

}  // namespace ksrn
