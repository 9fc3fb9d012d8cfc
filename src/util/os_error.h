#pragma once
#include <string>

namespace ksrn {

// An operating-system failure as the system reports it to users: the message for the error number followed
// by " (os error N)", e.g. "No such file or directory (os error 2)". Callers put their own prefix in front.
std::string os_error_text(int err);

}  // namespace ksrn
