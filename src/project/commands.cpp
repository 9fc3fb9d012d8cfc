#include "project/commands.h"

namespace ksrn {

void register_project_commands(CommandTable& /*table*/) {}

}  // namespace ksrn
