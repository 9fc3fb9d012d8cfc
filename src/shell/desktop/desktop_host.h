#pragma once
// The desktop host: GTK 3 windows with WebKitGTK web views showing the front end through the ksrn://
// scheme. Built only into the program, never into the test library.
#include "app/dispatcher.h"
#include "shell/shell.h"

namespace ksrn {

// Runs the desktop application until the process ends; argv may name a project file to open.
int run_desktop_host(int argc, char** argv, Dispatcher& dispatcher, TaskPool& pool, HostEvents events);

}  // namespace ksrn
