#pragma once
// Transport commands of the web remote and the mini window on their way to the main window.
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace ksrn {

// Commands waiting for `web_poll_commands` when the event could not be emitted; at most this many.
inline constexpr size_t kRemoteCmdQueueMax = 64;

// Emits "web-remote-cmd" with the text; only when that fails, queues the text (dropped when 64 wait).
void deliver_remote_command(const AppHandle& app, std::string_view command);

// Takes every queued command out, oldest first (REMOTE_CMD_QUEUE).
std::vector<std::string> take_remote_commands();

}  // namespace ksrn
