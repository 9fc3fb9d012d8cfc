#pragma once
#include "app/dispatcher.h"

namespace ksrn {

// Audio store, project files, dialogs, session store and autosave.
void register_project_commands(CommandTable& table);

}  // namespace ksrn
