#pragma once
#include "app/dispatcher.h"

namespace ksrn {

// Backup settings, status, applied show and folder.
void register_backup_commands(CommandTable& table);

}  // namespace ksrn
