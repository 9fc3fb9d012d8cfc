/*
 * Finds the per-user data folder from the environment and creates folders on request; the lookup
 * never touches the disk, so the returned path may not exist yet.
 */
#include "app/app_data.h"

#include <cstdlib>

namespace ksrn {

namespace {
constexpr const char* kIdentifier = "com.vantorel.kestrune";
}

std::optional<std::filesystem::path> app_data_dir() {
  // Testing the first character refuses empty and relative values alike: XDG_DATA_HOME=data falls
  // through to HOME.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg) / kIdentifier;
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    return std::filesystem::path(home) / ".local" / "share" / kIdentifier;
  return std::nullopt;
}

bool create_folders(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return !ec;
}

}  // namespace ksrn
