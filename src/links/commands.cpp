#include "links/commands.h"

namespace ksrn {

void register_link_commands(CommandTable& /*table*/) {}

}  // namespace ksrn
