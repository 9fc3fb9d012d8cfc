#pragma once
// The newest light session the front end pushed (its project with audio as placeholders, plus path and
// flags), kept as text: for the front end after a reload of the interface and for the backup machines.
#include <optional>
#include <string>

namespace ksrn {

// LIGHT_SESSION: replaced by every push; never cleared.
void store_light_session(std::string light);
// A copy of the stored text, or nothing before the first push.
std::optional<std::string> read_light_session();

}  // namespace ksrn
