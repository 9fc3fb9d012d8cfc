#include "timecode/commands.h"

namespace ksrn {

void register_timecode_commands(CommandTable& /*table*/) {}

}  // namespace ksrn
