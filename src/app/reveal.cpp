/*
 * Hands the path to the shell, with "." standing in for an empty one, and puts a fixed prefix on
 * its error.
 */
#include "app/reveal.h"

namespace ksrn {

std::optional<std::string> reveal_in_finder(Shell& shell, const std::string& path) {
  if (!path.empty() && path.front() == '-') return "open -R failed: a path may not begin with \"-\"";
  if (auto error = shell.reveal_item(path.empty() ? std::string(".") : path)) {
    std::string text = "open -R failed: ";
    text += *error;
    return text;
  }
  return std::nullopt;
}

}  // namespace ksrn
