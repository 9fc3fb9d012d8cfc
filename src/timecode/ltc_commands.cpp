/*
 * Binds command names to handlers that read typed arguments from the call, forward them to the
 * reader, scope, measurement or device list, and wrap the outcome as an answer. The handlers keep
 * no state of their own. Starting the reader and measuring can yield an error text instead of a
 * result, and that text becomes a failed answer.
 */
#include "timecode/commands.h"
#include "timecode/device_list.h"
#include "timecode/ltc_reader.h"
#include "timecode/measure.h"
#include "timecode/reader_slot.h"
#include "timecode/scope.h"

namespace ksrn {

namespace {

Answer ltc_start_read(const Call& call) {
  const auto cfg = call.arg<LtcConfig>("cfg");
  auto started = start_ltc_reader(cfg, call.app);
  // The error text is tested first, because std::get below throws if the variant holds the text.
  if (auto* err = std::get_if<std::string>(&started)) return Answer::fail(*err);
  return Answer::json(ltc_open_info_json(std::get<LtcOpenInfo>(started)));
}

Answer ltc_stop(const Call&) {
  stop_ltc_reader();
  return Answer::null();
}

Answer ltc_status(const Call&) {
  const auto status = ltc_reader_status();
  // Read by position: running comes first, active second.
  return Answer::json(Json::array({status.running, status.active}));
}

Answer ltc_set_comp(const Call& call) {
  set_ltc_compensation(call.arg<double>("ms"));
  return Answer::null();
}

Answer audio_list_devices(const Call&) { return Answer::json(audio_device_lists_json(list_audio_devices(audio_backend()))); }

// Named apart from scope_set, which it calls; device and channel are read even when `on` is false.
Answer scope_set_command(const Call& call) {
  const bool on = call.arg<bool>("on");
  const auto device = call.arg<std::string>("device");
  const auto channel = call.arg<std::string>("channel");
  scope_set(on, device, channel);
  return Answer::null();
}

Answer ltc_measure(const Call& call) {
  const auto req = call.arg<MeasureReq>("req");
  auto result = measure_ltc_offset(req);
  if (auto* err = std::get_if<std::string>(&result)) return Answer::fail(*err);
  return Answer::json(measure_result_json(std::get<MeasureResult>(result)));
}

Answer scope_get(const Call&) { return Answer::json(scope_state_json(scope_state())); }

}  // namespace

void register_ltc_commands(CommandTable& table) {
  table.set("ltc_start_read", ltc_start_read);
  table.set("ltc_stop", ltc_stop);
  table.set("ltc_status", ltc_status);
  table.set("ltc_set_comp", ltc_set_comp);
  table.set("audio_list_devices", audio_list_devices);
  table.set("scope_set", scope_set_command);
  table.set("scope_get", scope_get);
  table.set("ltc_measure", ltc_measure);
}

}  // namespace ksrn
