#include "osc/commands.h"

namespace ksrn {

void register_osc_commands(CommandTable& /*table*/) {}

}  // namespace ksrn
