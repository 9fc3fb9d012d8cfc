#pragma once
#include "app/dispatcher.h"

namespace ksrn {

// Web remote server, state, commands, addresses, diagnostics and firewall.
void register_remote_commands(CommandTable& table);

}  // namespace ksrn
