/*
 * Builds the full command table: the constructor gives each fixed name a placeholder handler, then
 * the subsystems replace theirs. A name registered here must already be in the fixed list, or set
 * aborts the program.
 */
#include "app/dispatcher.h"
#include "app/commands.h"
#include "timecode/commands.h"
#include "osc/commands.h"
#include "midi/commands.h"
#include "cues/commands.h"
#include "project/commands.h"
#include "backup/commands.h"
#include "remote/commands.h"
#include "links/commands.h"

namespace ksrn {

CommandTable build_command_table() {
  CommandTable table;
  register_shell_commands(table);
  register_timecode_commands(table);
  register_osc_commands(table);
  register_midi_commands(table);
  register_cue_commands(table);
  register_project_commands(table);
  register_backup_commands(table);
  register_remote_commands(table);
  register_link_commands(table);
  return table;
}

}  // namespace ksrn
