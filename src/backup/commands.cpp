#include "backup/commands.h"

namespace ksrn {

void register_backup_commands(CommandTable& /*table*/) {}

}  // namespace ksrn
