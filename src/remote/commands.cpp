/*
 * Binds the web remote's command names to the functions that do the work and turns their results
 * into Answers. Where a result pairs an optional value with an error text, the optional decides
 * between a JSON answer and a failure. The handlers keep nothing themselves; the state lives
 * behind the functions they call.
 */
#include "remote/commands.h"

#include "platform/net_ifaces.h"
#include "remote/firewall.h"
#include "remote/remote_command_queue.h"
#include "remote/web_diag.h"
#include "remote/web_server.h"
#include "remote/web_state.h"

namespace ksrn {

void register_remote_commands(CommandTable& table) {
  table.set("web_start", [](const Call& call) {
    const auto port = call.arg<uint16_t>("port");
    const WebStartResult r = start_web_remote(call.app, port);
    return r.address ? Answer::json(*r.address) : Answer::fail(r.error);
  });
  table.set("web_stop", [](const Call&) {
    web_server_stop();
    return Answer::null();
  });
  // {json} a whole document; {json, head} a document that opens with the members of its transport head; {head} a
  // new head for the last such document.
  table.set("web_set_state", [](const Call& call) {
    auto json = call.opt_arg<std::string>("json");
    const auto head = call.opt_arg<std::string>("head");
    // Checked ahead of both branches, so a bad head is refused before the stored document is
    // touched.
    if (head && !is_web_state_head(*head)) return Answer::fail("web state head must be a JSON object");
    if (json) {
      set_web_state_json(std::move(*json), head);
      return Answer::null();
    }
    // The call is made only for the error it raises, which keeps the next line from dereferencing
    // an empty head.
    if (!head) (void)call.arg<std::string>("json");  // neither: the missing key's usual error
    if (!set_web_state_head(*head)) return Answer::fail("no web state whose head could be replaced");
    return Answer::null();
  });
  table.set("web_poll_commands", [](const Call&) {
    // With nothing waiting, the answer is an empty array rather than null.
    Json list = Json::array();
    for (auto& text : take_remote_commands()) list.push_back(std::move(text));
    return Answer::json(std::move(list));
  });
  table.set("web_local_ip", [](const Call&) { return Answer::json(lan_ipv4()); });
  table.set("web_list_ips", [](const Call&) {
    Json list = Json::array();
    for (const auto& i : list_network_interfaces()) list.push_back(i.to_json());
    return Answer::json(std::move(list));
  });
  table.set("web_diag", [](const Call&) {
    try {
      return Answer::json(web_diag_task());
    } catch (const std::exception&) {
      return Answer::null();  // the panel shows nothing rather than an error
    }
  });
  table.set("web_selftest", [](const Call& call) {
    const auto port = call.arg<uint16_t>("port");
    const SelftestResult r = web_selftest_task(port);
    return r.address ? Answer::json(*r.address) : Answer::fail(r.error);
  });
  table.set("web_fix_firewall", [](const Call&) {
    const FirewallFix fix = fix_firewall_task();
    // fix_firewall_task() clears the status whenever it has an error, so testing the status is
    // enough here.
    return fix.status ? Answer::json(fix.status->to_json()) : Answer::fail(fix.error);
  });
}

}  // namespace ksrn
