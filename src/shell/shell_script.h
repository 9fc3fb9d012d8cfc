#pragma once
#include <string>

namespace ksrn {

enum class ShellEvents { ServerSent, Pushed };

// The script that puts window.__KSRN_SHELL__ on every page ("/__ksrn/shell.js").
std::string shell_script(ShellEvents events);

}  // namespace ksrn
