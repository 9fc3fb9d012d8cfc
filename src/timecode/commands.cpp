/*
 * Fills one command table with the clock and LTC groups.
 */
#include "timecode/commands.h"

namespace ksrn {

void register_timecode_commands(CommandTable& table) {
  register_clock_commands(table);
  register_ltc_commands(table);
}

}  // namespace ksrn
