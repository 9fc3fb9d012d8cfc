#pragma once
// What the program does with the few window and run events that matter: closing the main window or a
// system quit becomes the quit handshake, the mini window's end is told to the main window, and files the
// system opens go to the interface.
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace ksrn {

// The path of a file URL: "file://" removed, %XX decoded byte by byte, invalid UTF-8 repaired with U+FFFD.
std::string path_from_url(std::string_view url);

// Project files the system or a later launch asks to open: each waits in the pending-open slot and, while
// the main window exists, is told to it as "open-project-file".
void open_project_files(const AppHandle& app, const std::vector<std::string>& paths);

// The handlers the hosts call, as one set.
HostEvents app_host_events();

}  // namespace ksrn
