#pragma once
#include <optional>
#include <string>

#include "shell/shell.h"

namespace ksrn {

// `reveal_in_finder`: shows the file at `path` in its folder in the file manager, without waiting; nothing
// checks that the path exists. A path beginning with "-" is refused (a tool would read it as an option). The
// error text begins with "open -R failed: ".
std::optional<std::string> reveal_in_finder(Shell& shell, const std::string& path);

}  // namespace ksrn
