#pragma once
#include <chrono>

#include "shell/shell.h"

namespace ksrn {

// The orderly end of the program, on the calling thread: each subsystem's leave step in order, then the
// host exits with status 0. autosave_wait bounds the wait for the autosave writer (5 s from `confirm_quit`,
// 3 s from the watchdog). A step whose subsystem is idle does nothing; a second run is harmless.
[[noreturn]] void shutdown_sequence(const AppHandle& app, std::chrono::seconds autosave_wait);

}  // namespace ksrn
