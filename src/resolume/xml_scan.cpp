/*
 * Scans XML-like text by substring search, in two stages: find_xml_tags cuts out the attribute
 * text of each matching tag, and parse_xml_attrs splits such a piece into name and value pairs for
 * xml_attr to look up. The tag stage returns views into the caller's text, which must outlive
 * them; the attribute stage returns copies.
 */
#include "resolume/xml_scan.h"

namespace ksrn {

namespace {

// Resumes behind each hit, so inserted text is not scanned again in the same pass. `from` must not
// be empty, or the position would never advance.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(s, pos, hit - pos);
    out += to;
  }
  out.append(s, pos, std::string::npos);
  s = std::move(out);
}

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool starts_name(char c) { return is_alnum(c) || c == '_'; }
bool in_name(char c) { return is_alnum(c) || c == '-' || c == '.' || c == ':' || c == '_'; }

}  // namespace

std::string xml_unescape(std::string_view text) {
  std::string s(text);
  replace_all(s, "&quot;", "\"");
  replace_all(s, "&apos;", "'");
  replace_all(s, "&lt;", "<");
  replace_all(s, "&gt;", ">");
  // Has to stay last: run earlier, it would create new entities that the following passes would
  // then replace as well.
  replace_all(s, "&amp;", "&");
  return s;
}

std::vector<std::string_view> find_xml_tags(std::string_view text, std::string_view name) {
  std::vector<std::string_view> out;
  const std::string open = "<" + std::string(name);
  size_t pos = 0;
  for (;;) {
    const size_t hit = text.find(open, pos);
    if (hit == std::string_view::npos) break;
    const size_t end_name = hit + open.size();
    if (end_name < text.size()) {
      const char c = text[end_name];
      // A search for "Shortcut" also hits "<ShortcutPath"; the "P" behind the name rejects it.
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '/' && c != '>') {
        pos = end_name;
        continue;
      }
    }
    const size_t close = text.find('>', end_name);
    if (close == std::string_view::npos) break;
    // For <Subtarget optionIndex="2"/> this keeps the text from the blank up to and including the
    // "/", which parse_xml_attrs skips because it cannot start a name.
    out.push_back(text.substr(end_name, close - end_name));
    pos = close + 1;
  }
  return out;
}

XmlAttrs parse_xml_attrs(std::string_view t) {
  XmlAttrs out;
  size_t i = 0;
  const size_t n = t.size();
  while (i < n) {
    while (i < n && !starts_name(t[i])) ++i;
    if (i >= n) break;
    const size_t name_start = i;
    while (i < n && in_name(t[i])) ++i;
    const std::string_view name = t.substr(name_start, i - name_start);
    while (i < n && t[i] == ' ') ++i;
    // The name is dropped and scanning goes on from here, so a b="1" yields only b.
    if (i >= n || t[i] != '=') continue;
    ++i;
    while (i < n && t[i] == ' ') ++i;
    if (i >= n) break;
    const char quote = t[i];
    // In a=5 b="1" the unquoted 5 is next read as a name without "=", dropped too, and b is still
    // found.
    if (quote != '"' && quote != '\'') continue;
    const size_t value_start = i + 1;
    size_t close = t.find(quote, value_start);
    if (close == std::string_view::npos) close = n;
    const std::string_view value = t.substr(value_start, close - value_start);
    out.emplace_back(std::string(name), value.find('&') != std::string_view::npos ? xml_unescape(value) : std::string(value));
    // After an unclosed value this is n + 1, which ends the loop.
    i = close + 1;
  }
  return out;
}

// The pointer refers into attrs and is valid only while that list is unchanged; null means the
// name is absent.
const std::string* xml_attr(const XmlAttrs& attrs, std::string_view name) {
  for (const auto& [k, v] : attrs)
    if (k == name) return &v;
  return nullptr;
}

}  // namespace ksrn
