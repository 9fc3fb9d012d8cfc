#pragma once
#include <string>

namespace ksrn {

enum class ShellEvents { ServerSent, Pushed };

// The script that puts window.__KSRN_SHELL__ on every page ("/__ksrn/shell.js"). With page dialogs the
// page shows its own file dialogs and browses folders through the host's "/__ksrn/dialog/folder".
std::string shell_script(ShellEvents events, bool page_dialogs = false);

}  // namespace ksrn
