/*
 * Binds command names to the tempo and pad-light sibling links. Each handler obtains its link
 * object when the command is called, passes it to the link's own function and answers with the
 * JSON that returns, or with null.
 */
#include "links/commands.h"

#include "links/bpm_link.h"
#include "links/pad_fetch.h"
#include "links/pad_link.h"

namespace ksrn {

void register_link_commands(CommandTable& table) {
  table.set("bpm_link_state", [](const Call& call) {
    store_bpm_state(bpm_link(), call.arg<std::string>("json"));
    return Answer::null();
  });
  table.set("bpm_link_linked", [](const Call&) { return Answer::json(bpm_link_status(bpm_link())); });
  table.set("pad_link_status", [](const Call&) { return Answer::json(pad_link_status(pad_link())); });
  table.set("pad_link_pads", [](const Call&) { return Answer::json(pad_link_pads(pad_link())); });
  // Answers null even when nothing was sent: pad_link_light drops a malformed key or a request
  // made while the link is down without a word.
  table.set("pad_link_light", [](const Call& call) {
    const auto key = call.arg<std::string>("key");
    const auto on = call.arg<bool>("on");
    pad_link_light(pad_link(), key, on);
    return Answer::null();
  });
  table.set("pad_link_dark", [](const Call&) {
    pad_link_dark(pad_link());
    return Answer::null();
  });
}

}  // namespace ksrn
