#include "remote/commands.h"

namespace ksrn {

void register_remote_commands(CommandTable& /*table*/) {}

}  // namespace ksrn
