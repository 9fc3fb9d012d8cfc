/*
 * Binds the schedule commands to the cue functions: each handler reads its typed arguments from
 * the call and wraps the result as an answer.
 */
#include "cues/commands.h"

#include "cues/installed.h"
#include "cues/patch.h"
#include "cues/prefire.h"
#include "cues/schedule_reader.h"

namespace ksrn {

void register_cue_commands(CommandTable& table) {
  table.set("ltc_set_schedule", [](const Call& call) {
    return Answer::json(install_schedule(call.arg<Schedule>("schedule")));
  });
  table.set("ltc_patch_schedule", [](const Call& call) {
    // The result holds either an error text or a number. The text is tested first, because
    // std::get for the number throws when the text is held.
    auto result = apply_schedule_patch(call.arg<SchedPatch>("patch"));
    if (auto* text = std::get_if<std::string>(&result)) return Answer::fail(*text);
    return Answer::json(std::get<uint64_t>(result));
  });
  table.set("ltc_clear_schedule", [](const Call&) {
    clear_installed_schedule();
    return Answer::null();
  });
  table.set("sched_prefire", [](const Call& call) {
    sched_prefire(call.arg<std::vector<std::string>>("ids"));
    return Answer::null();
  });
  table.set("sched_forget", [](const Call& call) {
    sched_forget(call.arg<std::vector<std::string>>("ids"));
    return Answer::null();
  });
}

}  // namespace ksrn
