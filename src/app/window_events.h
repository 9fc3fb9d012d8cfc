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

// The handlers the hosts call, as one set.
HostEvents app_host_events();

}  // namespace ksrn
