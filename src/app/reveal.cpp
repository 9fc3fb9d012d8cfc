#include "app/reveal.h"

#include <filesystem>

namespace ksrn {

std::optional<std::string> reveal_in_finder(Shell& shell, const std::string& path) {
  if (!path.empty() && path.front() == '-') return "open -R failed: a path may not begin with \"-\"";
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const std::string folder = parent.empty() ? std::string(".") : parent.string();
  if (auto error = shell.reveal_folder(folder)) {
    std::string text = "open -R failed: ";
    text += *error;
    return text;
  }
  return std::nullopt;
}

}  // namespace ksrn
