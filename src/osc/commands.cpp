#include "osc/commands.h"

#include "osc/listener.h"
#include "osc/listener_flags.h"
#include "osc/osc_send.h"
#include "osc/route.h"

namespace ksrn {

void register_osc_commands(CommandTable& table) {
  table.set("osc_send", [](const Call& call) {
    const auto host = call.arg<std::string>("host");
    const auto port = call.arg<uint16_t>("port");
    const auto address = call.arg<std::string>("address");
    const auto args = call.arg<std::vector<OscArg>>("args");
    const OscSendResult r = send_osc(host, port, address, args);
    return r.ok() ? Answer::json(r.bytes) : Answer::fail(r.error);
  });
  table.set("osc_set_forward", [](const Call& call) {
    LISTENER_FLAGS.forward.store(call.arg<bool>("on"), std::memory_order_relaxed);
    return Answer::null();
  });
  table.set("osc_status", [](const Call&) {
    const auto last = osc_last_send_error();
    return Answer::json(Json::array({osc_input_port(), last ? Json(*last) : Json(nullptr), osc_feedback_port()}));
  });
  table.set("osc_targets_status", [](const Call&) { return Answer::json(osc_targets_status_json()); });
  table.set("osc_route_check", [](const Call& call) {
    return Answer::json(write_route_info(route_for_host(call.arg<std::string>("host"))));
  });
}

}  // namespace ksrn
