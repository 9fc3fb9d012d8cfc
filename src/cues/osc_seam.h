#pragma once
// Stand-in for the OSC argument value and its reader until the OSC sender's own header is on the trunk.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "util/json.h"

namespace ksrn::cue_seam {

struct OscArg {
  std::variant<int32_t, float, std::string, bool> value;
};

}  // namespace ksrn::cue_seam

namespace ksrn {

using CueOscArg = cue_seam::OscArg;

inline CueOscArg osc_int(int32_t v) { return CueOscArg{v}; }
inline CueOscArg osc_float(float v) { return CueOscArg{v}; }
inline CueOscArg osc_str(std::string v) { return CueOscArg{std::move(v)}; }

// An "on" argument list: empty, or its first argument is an integer or float above 0, a string, or true.
bool osc_args_on(const std::vector<CueOscArg>& args);

// Reads a JSON list of OSC arguments; throws ArgError with the reader's text.
std::vector<CueOscArg> read_osc_args(const Json& v);

}  // namespace ksrn

namespace ksrn {

// The OSC sender and listener flags the engine uses; bound to the OSC subsystem's own operations.
void cue_send_osc(const std::string& host, uint16_t port, const std::string& address,
                  const std::vector<CueOscArg>& args);
void cue_set_feedback_tracking(bool on);  // LISTENER_FLAGS byte 3
bool cue_record_mode_on();                // LISTENER_FLAGS byte 4

}  // namespace ksrn
