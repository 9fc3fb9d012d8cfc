#include "app/commands.h"

#include "app/pending_open_path.h"
#include "project/session_store.h"

namespace ksrn {

void register_shell_commands(CommandTable& table) {
  table.set("pending_open_path", [](const Call&) {
    auto path = take_pending_open_path();
    return path ? Answer::json(*path) : Answer::null();
  });
  table.set("session_get_light", [](const Call&) {
    auto light = read_light_session();
    return light ? Answer::json(*light) : Answer::null();
  });
}

}  // namespace ksrn
