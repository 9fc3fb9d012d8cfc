#pragma once
// The desktop host: GTK 3 windows with WebKitGTK web views showing the front end through the ksrn://
// scheme. Built only into the program, never into the test library.
#include <string>

#include "app/dispatcher.h"
#include "shell/shell.h"

namespace ksrn {

// Runs the desktop application until the process ends; argv may name a project file to open. Without a
// display it says so and answers 1. A test program may pass a script that runs in every page before the
// page's own scripts.
int run_desktop_host(int argc, char** argv, Dispatcher& dispatcher, TaskPool& pool, HostEvents events,
                     std::string page_script = {});

}  // namespace ksrn
