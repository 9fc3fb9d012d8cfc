/*
 * Turns a CueReport into a JSON object and emits it to the front end as one of two events, which
 * differ in name and in whether a session is present.
 */
#include "cues/report.h"

namespace ksrn {

namespace {
// Starts from an explicit array so that an empty list goes out as [] and not as null.
Json id_list(const std::vector<std::string>& ids) {
  Json out = Json::array();
  for (const auto& id : ids) out.push_back(id);
  return out;
}
}  // namespace

Json cue_report_json(const CueReport& r, std::optional<uint64_t> session) {
  Json j = Json::object();
  if (session) j["session"] = *session;
  j["folder"] = r.folder;
  j["frame"] = r.frame;
  j["ids"] = id_list(r.ids);
  j["gap"] = r.gap;
  j["down"] = id_list(r.down);
  j["up"] = id_list(r.up);
  j["held"] = r.held;
  j["paused"] = id_list(r.paused);
  j["resumed"] = id_list(r.resumed);
  return j;
}

void emit_ltc_cues(const AppHandle& app, const CueReport& report, uint64_t session) {
  app.emit("ltc-cues", cue_report_json(report, session));
}

void emit_clock_cues(const AppHandle& app, const CueReport& report) { app.emit("clock-cues", cue_report_json(report)); }

}  // namespace ksrn
