#pragma once
#include "app/dispatcher.h"

namespace ksrn {

// Application shell commands: pending open path, reveal, quit, texts, mini relay.
void register_shell_commands(CommandTable& table);

}  // namespace ksrn
