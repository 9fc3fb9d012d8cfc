/*
 * Builds the data and temporary folder paths from environment variables, read anew on each call,
 * with the first usable variable winning.
 */
#include "util/app_dirs.h"

#include <cstdlib>

namespace ksrn {

namespace {
constexpr const char* kAppFolder = "com.vantorel.kestrune";

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  std::filesystem::path p(v);
  // A relative value counts as unset, because its meaning would change with the working directory.
  if (!p.is_absolute()) return std::nullopt;
  return p;
}
}  // namespace

std::optional<std::filesystem::path> app_data_dir() {
  if (auto xdg = absolute_env("XDG_DATA_HOME")) return *xdg / kAppFolder;
  if (auto home = absolute_env("HOME")) return *home / ".local" / "share" / kAppFolder;
  return std::nullopt;
}

std::filesystem::path temp_dir() {
  if (auto t = absolute_env("TMPDIR")) return *t;
  return "/tmp";
}

}  // namespace ksrn
