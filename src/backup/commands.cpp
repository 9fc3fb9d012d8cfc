/*
 * Ties the backup command names to handlers that take their arguments from the call, pass them to
 * the backup functions and wrap the result as an answer.
 */
#include "backup/commands.h"

#include "backup/config.h"
#include "backup/heartbeat.h"
#include "backup/show_hash.h"
#include "backup/status.h"

namespace ksrn {

void register_backup_commands(CommandTable& table) {
  table.set("backup_get_config", [](const Call&) { return Answer::json(backup_config_json(read_backup_config())); });
  // Answers with the settings as normalised, not as sent: a role of 7 comes back as 3, and names
  // come back trimmed.
  table.set("backup_set_config", [](const Call& call) {
    const auto config = call.arg<BackupConfig>("config");
    return Answer::json(backup_config_json(backup_set_config(config)));
  });
  table.set("backup_status", [](const Call&) { return Answer::json(backup_status_json()); });
  table.set("backup_applied", [](const Call& call) {
    const auto sh = call.arg<std::string>("sh");
    const auto from = call.arg<std::string>("from");
    backup_applied(sh, from);
    return Answer::null();
  });
  table.set("backup_set_folder", [](const Call& call) {
    // A present argument must be a string or null; absent counts as null.
    set_playing_folder(call.opt_arg<std::string>("folder"));
    return Answer::null();
  });
}

}  // namespace ksrn
