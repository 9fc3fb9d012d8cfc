#include "remote/web_state.h"

#include <mutex>
#include <random>
#include <string_view>

#include "util/json.h"

namespace ksrn {

namespace {
struct WebStateSlot {
  std::mutex mu;
  std::string text = R"({"fps":30,"off":0,"mode":"stopped","folders":[]})";
  // When the document came with its head: the head's members and the rest of the document after them (from the
  // "," or "}" that follows them); `text` is then their join.
  std::optional<std::pair<std::string, std::string>> split;
  uint64_t version = (uint64_t(std::random_device{}()) << 32) | std::random_device{}();
};
WebStateSlot& slot() {
  static WebStateSlot s;
  return s;
}

// What lies between an object text's outer braces; nullopt when the text is not braced.
std::optional<std::string_view> members(std::string_view text) {
  const size_t open = text.find_first_not_of(" \t\r\n");
  const size_t close = text.find_last_not_of(" \t\r\n");
  if (open == std::string_view::npos || text[open] != '{' || text[close] != '}') return std::nullopt;
  return text.substr(open + 1, close - open - 1);
}
}  // namespace

std::string web_state_json() {
  std::lock_guard lock(slot().mu);
  return slot().text;
}

uint64_t web_state_version() {
  std::lock_guard lock(slot().mu);
  return slot().version;
}

bool is_web_state_head(const std::string& head) {
  const auto v = parse_json(head);
  return v && v->is_object();
}

void set_web_state_json(std::string text, const std::optional<std::string>& head) {
  std::lock_guard lock(slot().mu);
  auto& s = slot();
  s.split.reset();
  const auto m = head ? members(*head) : std::nullopt;
  if (m && !m->empty() && text.size() > m->size() + 1 && text.front() == '{' && std::string_view(text).substr(1, m->size()) == *m) {
    const char after = text[1 + m->size()];
    if (after == ',' || after == '}') s.split.emplace(std::string(*m), text.substr(1 + m->size()));
  }
  if (s.text != text) {
    s.text = std::move(text);
    ++s.version;
  }
}

bool set_web_state_head(const std::string& head) {
  const auto m = members(head);
  if (!m || m->empty() || !is_web_state_head(head)) return false;
  std::lock_guard lock(slot().mu);
  auto& s = slot();
  if (!s.split) return false;
  s.split->first = std::string(*m);
  std::string text = "{" + s.split->first + s.split->second;
  if (s.text != text) {
    s.text = std::move(text);
    ++s.version;
  }
  return true;
}

}  // namespace ksrn
