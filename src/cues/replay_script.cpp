/*
 * Cuts one script line into time, verb and tokens, and offers lookups over those tokens. The
 * reader also keeps the raw text after the verb, since splitting at blanks would break up inline
 * JSON. Numbers are read strictly: the whole text has to be the number, or the caller gets
 * nothing.
 */
#include "cues/replay_script.h"

#include <algorithm>
#include <charconv>

namespace ksrn {

namespace {

// '\r' is included so that scripts with CRLF line ends leave no stray character on the last token.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Splits at blanks; a token starting with '#' ends the line.
std::vector<std::string> split_tokens(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && blank(text[i])) ++i;
    // Only a "#" that starts a token ends the line; "s:a#b" stays whole.
    if (i >= text.size() || text[i] == '#') break;
    const size_t start = i;
    while (i < text.size() && !blank(text[i])) ++i;
    out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::optional<std::string> ReplayLine::setting(std::string_view key) const {
  // The first match wins when a key is repeated. "pos=" yields an empty text, not nothing, and
  // then fails in the number readers.
  for (const auto& t : tokens)
    if (t.size() > key.size() && t.compare(0, key.size(), key) == 0 && t[key.size()] == '=')
      return t.substr(key.size() + 1);
  return std::nullopt;
}

// Compares whole tokens, so "jump=1" does not count as "jump".
bool ReplayLine::has(std::string_view word) const { return std::find(tokens.begin(), tokens.end(), word) != tokens.end(); }

std::vector<std::string> ReplayLine::words() const {
  std::vector<std::string> out;
  for (const auto& t : tokens)
    if (t.find('=') == std::string::npos) out.push_back(t);
  return out;
}

std::optional<int64_t> replay_integer(std::string_view text) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Trailing characters, a leading "+" or blank, and values outside int64_t are all refused:
  // "12ms" gives nothing, not 12.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

std::optional<double> replay_number(std::string_view text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

ReplayRead read_replay_line(std::string_view text, size_t number) {
  const auto tokens = split_tokens(text);
  if (tokens.empty()) return std::monostate{};
  // A time followed only by a comment has one token and is an error, not a blank line.
  if (tokens.size() < 2) return std::string("expected '<ms> <verb> ...'");
  ReplayLine line;
  line.number = number;
  const auto at = replay_integer(tokens[0]);
  if (!at || *at < 0) return "time is not a whole number of milliseconds: " + tokens[0];
  line.at_ms = *at;
  line.verb = tokens[1];
  line.tokens.assign(tokens.begin() + 2, tokens.end());
  // The verb's own text, from the first character after it.
  const size_t verb_at = text.find(tokens[1], text.find(tokens[0]) + tokens[0].size());
  // The verb was searched for past the time, since its text may also occur there, as in "100 10".
  // For "40 ltc pos=1 # x" the rest becomes "pos=1 # x".
  size_t from = verb_at + tokens[1].size();
  while (from < text.size() && blank(text[from])) ++from;
  size_t to = text.size();
  while (to > from && blank(text[to - 1])) --to;
  line.rest = std::string(text.substr(from, to - from));
  return line;
}

}  // namespace ksrn
