#pragma once
// File facts the TouchOSC commands report.
#include <cstdint>
#include <string>

namespace ksrn {

// Modification time in whole seconds since 1970 (following links); 0 when the status cannot be read (a
// path with a NUL included) or the time lies before 1970.
uint64_t file_modified_seconds(const std::string& path);

}  // namespace ksrn
