/*
 * Thin entry points over osc_sender(), so callers share one queue, socket and statistics table.
 * Only send_osc and osc_sender_handle can start the send thread; the other three just read
 * statistics, and work before anything was sent.
 */
#include "osc/osc_send.h"

#include "osc/osc_sender.h"

namespace ksrn {

OscSendResult send_osc(std::string_view host, uint16_t port, std::string_view address, const std::vector<OscArg>& args,
                       std::function<void()> announced) {
  return osc_sender().send(host, port, address, args, std::move(announced));
}

OscSenderHandleResult osc_sender_handle() { return osc_sender().handle(); }

OscTargetErrors osc_target_errors(const std::string& target_key) { return osc_sender().stats().errors_of(target_key); }

Json osc_targets_status_json() { return osc_sender().stats().status_json(system_clock().now()); }

std::optional<std::string> osc_last_send_error() { return osc_sender().stats().last_send_error(); }

}  // namespace ksrn
