#include "cues/commands.h"

namespace ksrn {

void register_cue_commands(CommandTable& /*table*/) {}

}  // namespace ksrn
