/*
 * Keeps the texts in one mutex-guarded map that is replaced whole and read by copy.
 */
#include "app/ui_strings.h"

#include <mutex>

#include "util/text.h"

namespace ksrn {

namespace {
std::mutex g_mu;
std::map<std::string, std::string>& table() {  // UI_STRINGS
  static std::map<std::string, std::string> t;
  return t;
}
}  // namespace

void set_ui_strings(std::map<std::string, std::string> strings) {
  std::lock_guard lock(g_mu);
  // The old map moves into the parameter and is destroyed after the lock is released.
  table().swap(strings);
}

std::string ui_string(std::string_view key, std::string_view fallback) {
  std::string text;
  {
    // The text is copied while locked, since a replacement could free it.
    std::lock_guard lock(g_mu);
    auto it = table().find(std::string(key));
    if (it != table().end()) text = it->second;
  }
  if (trim_space(text).empty()) return std::string(fallback);
  return text;
}

}  // namespace ksrn
