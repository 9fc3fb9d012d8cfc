/*
 * Scans text for song placeholders and lists or rewrites them. next_placeholder does the
 * searching; list_audio_refs and rename_audio_refs step through the text by passing each match's
 * close as the next start. A match's id is a view into the scanned text, so that text must outlive
 * it.
 */
#include "project/audio_refs.h"

#include <algorithm>
#include <optional>

namespace ksrn {

bool is_valid_audio_id(std::string_view id) {
  if (id.size() < 2 || id[0] < 'a' || id[0] > 'z') return false;
  return std::all_of(id.begin() + 1, id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string audio_placeholder(std::string_view id) {
  std::string out;
  out.reserve(id.size() + kPlaceholderOpen.size() + kPlaceholderClose.size());
  out.append(kPlaceholderOpen).append(id).append(kPlaceholderClose);
  return out;
}

namespace {

// A double quote after an odd number of backslashes is a character inside a string, not its opening.
bool escaped_at(std::string_view text, size_t quote) {
  size_t backslashes = 0;
  while (backslashes < quote && text[quote - 1 - backslashes] == '\\') ++backslashes;
  // Two backslashes are one escaped backslash and leave the quote real; one or three escape it.
  return backslashes % 2 == 1;
}

}  // namespace

std::optional<PlaceholderMatch> next_placeholder(std::string_view text, size_t pos) {
  for (;;) {
    const size_t open = text.find(kPlaceholderOpen, pos);
    if (open == std::string_view::npos) return std::nullopt;
    if (escaped_at(text, open)) {
      pos = open + 1;
      continue;
    }
    const size_t id_start = open + kPlaceholderOpen.size();
    const size_t close = text.find(kPlaceholderClose, id_start);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view id = text.substr(id_start, close - id_start);
    if (is_valid_audio_id(id)) return PlaceholderMatch{open, close + kPlaceholderClose.size(), id};
    // Resumes after the opening, not the close: the rejected candidate may itself contain the next
    // opening.
    pos = id_start;
  }
}

std::vector<std::string> list_audio_refs(std::string_view text) {
  std::vector<std::string> ids;
  for (auto m = next_placeholder(text, 0); m; m = next_placeholder(text, m->close)) {
    if (std::find(ids.begin(), ids.end(), m->id) == ids.end()) ids.emplace_back(m->id);
  }
  return ids;
}

std::string rename_audio_refs(std::string_view text, const std::unordered_map<std::string, std::string>& map) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (auto m = next_placeholder(text, 0); m; m = next_placeholder(text, m->close)) {
    auto it = map.find(std::string(m->id));
    // pos stays put, so an unmapped placeholder is copied unchanged with the text around it.
    if (it == map.end()) continue;
    out.append(text.substr(pos, m->open - pos));
    // The output is not rescanned, so a map that swaps a1 and a2 works in one pass.
    out.append(audio_placeholder(it->second));
    pos = m->close;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace ksrn
