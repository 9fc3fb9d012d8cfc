#pragma once
// A second launch of the desktop program (a project double-clicked in the file manager while the program
// runs) hands its file to the running program and ends, instead of starting a second program on the same
// autosave folder and ports.
#include <optional>
#include <string>

#include "shell/shell.h"

namespace ksrn {

// Called before the desktop host starts. nullopt: this is the only running program (it now holds the
// application data folder's lock) or the folder is unknown; go on. A number: the status this launch ends
// with, after handing `open_path` (or only a request to show the window) to the running program. A file
// given that is not a project (`not_project`) is named on standard error as such; the window is shown.
std::optional<int> hand_over_to_running_program(const std::optional<std::string>& open_path,
                                                const std::optional<std::string>& not_project);

// Called by the first launch once its host is set up: files from later launches are opened from then on.
void listen_for_later_launches(const AppHandle& app);

}  // namespace ksrn
