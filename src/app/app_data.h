#pragma once
#include <filesystem>
#include <optional>

namespace ksrn {

// The application data folder: $XDG_DATA_HOME/com.vantorel.kestrune, else
// ~/.local/share/com.vantorel.kestrune; none when neither variable gives an absolute folder.
std::optional<std::filesystem::path> app_data_dir();

// Creates a folder and its missing parents (0777 before the process mask); false on failure.
bool create_folders(const std::filesystem::path& dir);

}  // namespace ksrn
