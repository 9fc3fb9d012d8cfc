/*
 * Reads a file's modification time through stat, with 0 standing for failure.
 */
#include "midi/touchosc_file.h"

#include <sys/stat.h>

namespace ksrn {

uint64_t file_modified_seconds(const std::string& path) {
  // stat would stop at the NUL and report on a different, shorter path.
  if (path.find('\0') != std::string::npos) return 0;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mtim.tv_sec < 0 ? 0 : static_cast<uint64_t>(st.st_mtim.tv_sec);
}

}  // namespace ksrn
