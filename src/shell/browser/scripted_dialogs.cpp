/*
 * Answers dialogs from a JSON list read once at construction. Message and file dialogs take from
 * the same queue under one mutex, so the list must follow the order in which dialogs appear.
 */
#include "shell/browser/scripted_dialogs.h"

#include <cstdio>

namespace ksrn {

ScriptedDialogs::ScriptedDialogs(std::string_view script) {
  if (script.empty()) return;
  auto parsed = parse_json(script);
  if (!parsed || !parsed->is_array()) {
    std::fprintf(stderr, "[shell] KSRN_TEST_DIALOGS is not a JSON list; no dialog answers scripted\n");
    return;
  }
  scripted_ = true;
  for (auto& a : *parsed) answers_.push_back(std::move(a));
}

int ScriptedDialogs::message(const MessageDialog& dialog) {
  Json answer;
  {
    std::lock_guard lock(mu_);
    // A used-up list picks the first button, whereas an answer that fits no button gives -1 and is
    // still consumed. With two buttons, 1 returns 1 and 2 returns -1.
    if (answers_.empty()) return 0;
    answer = std::move(answers_.front());
    answers_.pop_front();
  }
  const int count = int(dialog.buttons.size());
  if (answer.is_number_integer()) {
    const int64_t i = answer.get<int64_t>();
    return i >= 0 && i < count ? int(i) : -1;
  }
  if (answer.is_string())
    for (int i = 0; i < count; ++i)
      if (dialog.buttons[size_t(i)] == answer.get<std::string>()) return i;
  return -1;
}

std::string ScriptedDialogs::file() {
  std::lock_guard lock(mu_);
  if (answers_.empty()) return "";
  Json answer = std::move(answers_.front());
  answers_.pop_front();
  return answer.is_string() ? answer.get<std::string>() : "";
}

}  // namespace ksrn
