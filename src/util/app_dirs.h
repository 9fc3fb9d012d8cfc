#pragma once
// The application data folder ($XDG_DATA_HOME/com.vantorel.kestrune, else ~/.local/share/...) and the
// temporary folder ($TMPDIR, else /tmp).
#include <filesystem>
#include <optional>

namespace ksrn {

// nullopt when neither XDG_DATA_HOME nor HOME is set (absolute). Does not create the folder.
std::optional<std::filesystem::path> app_data_dir();

std::filesystem::path temp_dir();

}  // namespace ksrn
