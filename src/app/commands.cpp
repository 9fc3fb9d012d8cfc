/*
 * Installs the shell's command handlers, which take arguments out of the call, pass them to the
 * function that does the work and turn its result into an Answer. Nothing here catches a bad
 * argument: arg and opt_arg throw, and run_handler makes that an error answer. Handlers with
 * nothing to report answer null.
 */
#include "app/commands.h"

#include "app/mini_relay.h"
#include "app/pending_open_path.h"
#include "app/quit.h"
#include "app/reveal.h"
#include "app/shutdown.h"
#include "app/signal_end.h"
#include "app/ui_strings.h"
#include "project/session_store.h"
#include "timecode/snapshot.h"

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

  table.set("reveal_in_finder", [](const Call& call) {
    const auto path = call.arg<std::string>("path");
    if (auto error = reveal_in_finder(call.app.shell(), path)) return Answer::fail(*error);
    return Answer::null();
  });

  table.set("quit_ack", [](const Call&) {
    quit_handshake().quit_ack();
    return Answer::null();
  });
  table.set("session_flushed", [](const Call&) {
    signal_end().session_flushed();
    return Answer::null();
  });
  // The return type is spelled out because the body returns nothing and would otherwise be deduced
  // as void, which does not fit Handler. shutdown_sequence must not return, since running off the
  // end here is undefined.
  table.set("confirm_quit", [](const Call& call) -> Answer { shutdown_sequence(call.app, std::chrono::seconds(5)); });

  table.set("set_ui_strings", [](const Call& call) {
    using UiStrings = BoundedTextMap<kMaxUiStrings, kMaxUiStringKeyBytes, kMaxUiStringBytes>;
    // The conversion checks every limit first, so one oversized entry refuses the whole map before
    // any text is set.
    set_ui_strings(call.arg<UiStrings>("strings").map);
    return Answer::null();
  });

  table.set("mini_toggle", [](const Call& call) {
    // A missing or null "show" arrives as nullopt, distinct from false.
    const auto result = mini_toggle(call.app, call.opt_arg<bool>("show"));
    return result.error.empty() ? Answer::json(result.open) : Answer::fail(result.error);
  });
  table.set("mini_is_open", [](const Call& call) { return Answer::json(call.app.shell().window_exists("mini")); });
  table.set("mini_set_state", [](const Call& call) {
    const auto held = mini_set_state(call.arg<std::string>("json"), call.opt_arg<uint64_t>("stamp"));
    return held ? Answer::json(*held) : Answer::null();
  });
  table.set("mini_state", [](const Call& call) {
    // "seq" is required, unlike "stamp" above; null, negative and fractional numbers are refused.
    return Answer::json(mini_state_text(call.arg<uint64_t>("seq"), timecode_state_json()));
  });
  table.set("mini_edit", [](const Call& call) {
    mini_edit(call.app, call.arg<std::string>("json"));
    return Answer::null();
  });
  table.set("mini_cmd", [](const Call& call) {
    mini_cmd(call.app, call.arg<std::string>("action"));
    return Answer::null();
  });
}

}  // namespace ksrn
