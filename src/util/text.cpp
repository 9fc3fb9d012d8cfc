/*
 * Splits, trims and compares text by byte; trimming and splitting return views into the caller's
 * text, which must outlive them.
 */
#include "util/text.h"

#include <algorithm>

#include "util/utf8.h"

namespace ksrn {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ends_with_ascii_ci(std::string_view text, std::string_view suffix) {
  // Keeps the start iterator below from falling before the text.
  if (text.size() < suffix.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [&](char a, char b) { return lower(a) == lower(b); });
}

std::string_view trim_ascii(std::string_view text) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && ws(text.front())) text.remove_prefix(1);
  while (!text.empty() && ws(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim_space(std::string_view text) {
  // These starting values leave begin above or equal to end when nothing but white space is found,
  // which yields the empty view.
  size_t begin = text.size(), end = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    if (!is_unicode_space(utf8_decode_at(text, i))) {
      begin = std::min(begin, at);
      // The decoder has moved i past the whole character, so a multi-byte last one stays complete:
      // a blank, a two-byte letter and a blank give begin 1, end 3.
      end = i;
    }
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // "a\n" leaves nothing after its line feed, so the loop ends with one line; "\n" alone gives one
  // empty line.
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

}  // namespace ksrn
