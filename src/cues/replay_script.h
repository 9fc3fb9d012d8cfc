#pragma once
// The line reader of the replay tool's scripts (tools/replay/replay_main.cpp documents the verbs).
//
// A line is "<ms> <verb> [token ...]": the virtual time in milliseconds since the replay started (never
// smaller than the line before), a verb, then tokens separated by blanks. A token "key=value" is a setting,
// any other token a word (a flag such as "jump", or an argument such as an OSC address). "#" at the start of
// a token begins a comment to the end of the line; blank and comment-only lines are skipped. The text after
// the verb is also kept whole, for verbs that take inline JSON.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ksrn {

struct ReplayLine {
  size_t number = 0;  // 1-based line number in the script
  int64_t at_ms = 0;
  std::string verb;
  std::vector<std::string> tokens;  // after the verb, comment removed
  std::string rest;                 // the text after the verb, as written (comment included)

  // The value of "key=...", if given.
  std::optional<std::string> setting(std::string_view key) const;
  // True when the bare word is among the tokens.
  bool has(std::string_view word) const;
  // The tokens that are not settings, in order.
  std::vector<std::string> words() const;
};

// Nothing for a blank or comment line, the line, or an error text ("expected '<ms> <verb> ...'",
// "time is not a whole number of milliseconds: <text>").
using ReplayRead = std::variant<std::monostate, ReplayLine, std::string>;
ReplayRead read_replay_line(std::string_view text, size_t number);

// Typed readers of a setting's text; nothing when it is not one.
std::optional<double> replay_number(std::string_view text);  // finite or not ("nan", "inf" accepted)
std::optional<int64_t> replay_integer(std::string_view text);

}  // namespace ksrn
