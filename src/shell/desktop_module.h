#pragma once
// The desktop host (GTK and WebKitGTK) lives in a library of its own that the program opens only when it shows
// a window: the browser host then never maps the desktop libraries, nor starts their threads.
#include <string>

#include "app/dispatcher.h"
#include "shell/shell.h"

namespace ksrn {

inline constexpr const char* kDesktopModuleFile = "libkestrune-desktop.so";

// The module's entry, exported with C linkage under this name.
inline constexpr const char* kDesktopEntryName = "ksrn_run_desktop_host";
using DesktopEntry = int(int argc, char** argv, Dispatcher& dispatcher, TaskPool& pool, HostEvents& events,
                         std::string& page_script);

// The module beside the running program's file.
std::string desktop_module_beside_program();

// Opens the module and runs the desktop host from it until the process ends (see run_desktop_host). A module
// that is missing or cannot be loaded gives one line on standard error naming it, and 1.
int run_desktop_module(const std::string& module_path, int argc, char** argv, Dispatcher& dispatcher,
                       TaskPool& pool, HostEvents events, std::string page_script = {});

}  // namespace ksrn
