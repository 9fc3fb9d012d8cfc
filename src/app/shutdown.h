#pragma once
#include <chrono>
#include <functional>

#include "shell/shell.h"

namespace ksrn {

// The leave step of each subsystem that the shutdown runs, in the order it runs them.
struct ShutdownSteps {
  std::function<void()> backup_leave;
  std::function<void()> pad_link_send_bye;
  std::function<void(double seconds)> wait_autosave_idle;
  std::function<void()> web_server_stop;
  std::function<void()> stop_ltc_reader;
};

// The process's own subsystems.
ShutdownSteps process_shutdown_steps();

// The orderly end of the program, on the calling thread: each subsystem's leave step in order, then the
// host exits with status 0. autosave_wait bounds the wait for the autosave writer (5 s from `confirm_quit`,
// 3 s from the watchdog). A step whose subsystem is idle does nothing; a second run is harmless.
[[noreturn]] void shutdown_sequence(const AppHandle& app, std::chrono::seconds autosave_wait,
                                    const ShutdownSteps& steps = process_shutdown_steps());

}  // namespace ksrn
