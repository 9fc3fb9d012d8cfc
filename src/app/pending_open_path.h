#pragma once
#include <optional>
#include <string>

namespace ksrn {

// The project file path waiting to be opened: filled from the command line and by the system's open
// requests, taken (and emptied) by `pending_open_path`.
void put_pending_open_path(std::string path);
std::optional<std::string> take_pending_open_path();

}  // namespace ksrn
