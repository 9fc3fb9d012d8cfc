#pragma once
// The follow debug trace: when the environment variable TC_DEBUG_FOLLOW names a file, the follow evaluation
// ("F ..." lines) and the LTC reader ("L pos=..." lines) write one line per decision, each prefixed with the
// seconds since the first line. Off, it costs one check and the line is never formatted.
#include <optional>
#include <string>
#include <string_view>

namespace ksrn {

// True when the trace file is open (opened on the first call from TC_DEBUG_FOLLOW).
bool follow_trace_on();
// Writes one line: seconds since the first line with four decimals, a space, the message, "\n".
void follow_trace_line(std::string_view message);

// Formats the line only when the trace is on.
template <class MakeLine>
void follow_trace(MakeLine&& make_line) {
  if (follow_trace_on()) follow_trace_line(make_line());
}

// Tests: the trace as the slot would open it from an environment value (absent: off).
void reopen_follow_trace(const std::optional<std::string>& env_value);

}  // namespace ksrn
