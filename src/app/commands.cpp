#include "app/commands.h"

#include "app/pending_open_path.h"

namespace ksrn {

void register_shell_commands(CommandTable& table) {
  table.set("pending_open_path", [](const Call&) {
    auto path = take_pending_open_path();
    return path ? Answer::json(*path) : Answer::null();
  });
  // No session store yet: nothing stored.
  table.set("session_get_light", [](const Call&) { return Answer::null(); });
}

}  // namespace ksrn
