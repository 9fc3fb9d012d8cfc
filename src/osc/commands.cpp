/*
 * Fills the command table with the OSC commands: handlers read typed arguments from the call, hand
 * the work to the OSC code and wrap the outcome as an answer. The two listener commands are tied
 * together: when input and feedback want the same port, the input listener gets it and the
 * feedback listener is stopped.
 */
#include "osc/commands.h"

#include "osc/link_test.h"
#include "osc/listener.h"
#include "osc/listener_flags.h"
#include "osc/listener_slot.h"
#include "osc/osc_send.h"
#include "osc/osc_sources.h"
#include "osc/route.h"
#include "resolume/osc_prefs_task.h"

namespace ksrn {
namespace {

// A listener just told to stop needs up to its 250 ms read time-out to let go of the port; 20 attempts
// 60 ms apart wait 1.2 s for it, 8 attempts 0.48 s for a port held by someone else.
constexpr int kTakeOverAttempts = 20;
constexpr int kBindAttempts = 8;

// Opens the input listener, taking the port from the feedback listener if need be. With feedback
// on 7001 and a request for 7001, feedback is told to stop and the bind gets 20 attempts instead
// of 8, because the old thread keeps its socket until it notices the stop.
Answer start_input_listener(const Call& call) {
  const auto port = call.arg<uint16_t>("port");
  if (port == 0) return Answer::fail("OSC input port 0 is not valid");
  int attempts = kBindAttempts;
  // An idle feedback listener reports port 0, which cannot match here because 0 was refused above.
  if (osc_feedback_port() == port) {
    osc_feedback_listener().stop();
    attempts = kTakeOverAttempts;
  }
  const std::string error = osc_input_listener().open(port, listener_callbacks(call.app), attempts, default_listener_env());
  return error.empty() ? Answer::null() : Answer::fail(error);
}

// Answers with the port the feedback listener holds, or 0 when it does not run. Port 0 is
// therefore the way to switch it off, not an error as it is for the input listener.
Answer start_feedback_listener(const Call& call) {
  const auto port = call.arg<uint16_t>("port");
  if (port == 0 || port == osc_input_port()) {
    osc_feedback_listener().stop();  // the input listener hears the feedback then
    return Answer::json(0);
  }
  const std::string error =
      osc_feedback_listener().open(port, listener_callbacks(call.app), kBindAttempts, default_listener_env());
  return error.empty() ? Answer::json(port) : Answer::fail(error);
}

}  // namespace

void register_osc_commands(CommandTable& table) {
  table.set("osc_send", [](const Call& call) {
    const auto host = call.arg<BoundedText<kMaxHostBytes>>("host").text;
    const auto port = call.arg<uint16_t>("port");
    const auto address = call.arg<BoundedText<kMaxOscAddressBytes>>("address").text;
    const auto args = call.arg<std::vector<OscArg>>("args");
    const OscSendResult r = send_osc(host, port, address, args);
    return r.ok() ? Answer::json(r.bytes) : Answer::fail(r.error);
  });
  table.set("osc_set_forward", [](const Call& call) {
    // Relaxed order is enough: the flag stands alone and publishes no other data to the listener
    // threads.
    LISTENER_FLAGS.forward.store(call.arg<bool>("on"), std::memory_order_relaxed);
    return Answer::null();
  });
  table.set("osc_status", [](const Call&) {
    const auto last = osc_last_send_error();
    // The page reads this array by position: input port, last send error or null, feedback port. A
    // port of 0 means that listener is not running.
    return Answer::json(Json::array({osc_input_port(), last ? Json(*last) : Json(nullptr), osc_feedback_port()}));
  });
  table.set("osc_targets_status", [](const Call&) { return Answer::json(osc_targets_status_json()); });
  table.set("osc_sources", [](const Call&) { return Answer::json(osc_sources().status_json(system_clock().now())); });
  table.set("osc_start_listener", start_input_listener);
  table.set("osc_res_listen", start_feedback_listener);
  table.set("osc_link_test", [](const Call& call) {
    const auto host = call.arg<std::string>("host");
    const auto port = call.arg<uint16_t>("port");
    // A probe without an answer holds this call for about 1.6 s, the echo wait of the link test.
    return Answer::json(run_link_test(host, port, link_test_env()));
  });
  table.set("osc_discover", [](const Call& call) {
    const auto hosts = call.arg<std::vector<std::string>>("hosts");
    const auto ports = call.arg<std::vector<uint16_t>>("ports");
    // Each silent pair costs about 0.3 s, so 4 hosts with 5 ports take some 6 s when nobody
    // answers.
    return Answer::json(run_discovery(hosts, ports, link_test_env()));
  });
  table.set("osc_route_check", [](const Call& call) {
    const auto host = call.arg<std::string>("host");
    Json out = write_route_info(route_for_host(host));
    // What the host stands for, so that the page can tell its OSC messages from other senders'.
    out["addresses"] = host_ipv4_addresses(host);
    return Answer::json(std::move(out));
  });
  table.set("resolume_osc_prefs", [](const Call&) {
    return Answer::json(resolume_osc_prefs_json(resolume_prefs_task(user_documents_folder())));
  });
}

}  // namespace ksrn
