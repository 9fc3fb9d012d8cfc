#pragma once
#include "app/dispatcher.h"

namespace ksrn {

// Tempo-sibling and pad-light-sibling link commands.
void register_link_commands(CommandTable& table);

}  // namespace ksrn
