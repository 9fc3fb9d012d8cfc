#pragma once
// Stand-in for the OSC argument value until the OSC sender's own header is on the trunk.
#include <cstdint>
#include <string>
#include <variant>

namespace ksrn::cue_seam {

struct OscArg {
  std::variant<int32_t, float, std::string, bool> value;
};

}  // namespace ksrn::cue_seam
