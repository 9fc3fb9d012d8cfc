#include "remote/neighbours.h"

#include "remote/web_routes.h"

namespace ksrn {

// Until the clock's snapshot service is built the remote shows a stopped clock at frame 0.
std::string remote_clock_state_json() { return R"({"frame":0,"pos":0,"fps":30,"running":false,"src":"clock"})"; }

std::string remote_tc_json() { return timecode_text_json(0, std::nullopt, 0, 30); }

std::string remote_ui_string(std::string_view, std::string_view english) { return std::string(english); }

uint16_t remote_osc_input_port() { return 0; }

void remote_deliver_command(const AppHandle& app, const std::string& text) { app.emit("web-remote-cmd", Json(text)); }

}  // namespace ksrn
