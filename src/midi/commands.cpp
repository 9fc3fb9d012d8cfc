#include "midi/commands.h"

namespace ksrn {

void register_midi_commands(CommandTable& /*table*/) {}

}  // namespace ksrn
