#pragma once
#include <optional>
#include <string>
#include <vector>

namespace ksrn {

// Starts a system tool by argument vector (never through a shell), searched on PATH, with default signal
// handling, and does not wait for it; the child is reaped in the background. The system's error text when
// it cannot be started.
std::optional<std::string> spawn_detached(const std::vector<std::string>& argv);

}  // namespace ksrn
