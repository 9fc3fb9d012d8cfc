#include "osc/clip_key.h"

#include <functional>

#include "util/text.h"

namespace ksrn {

// Worked out when a show is installed and for a "not connected" report, never inside a cue step.
ClipKey clip_key(std::string_view clip_address) { return std::hash<std::string_view>{}(ascii_lower(clip_address)); }

}  // namespace ksrn
