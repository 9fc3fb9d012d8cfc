#pragma once
// Dialog answers of the browser host, which has no screen to ask on: KSRN_TEST_DIALOGS holds a JSON list,
// one answer per dialog in the order they come (a button index or a button's text for a message dialog, a
// path for a file dialog). Unscripted, a message dialog answers its first button and a file dialog "" (the
// host then has the page show its own file dialogs).
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace ksrn {

class ScriptedDialogs {
 public:
  explicit ScriptedDialogs(std::string_view script);
  // Button index, or -1 (dismissed) when the answer names no button of this dialog.
  int message(const MessageDialog& dialog);
  std::string file();
  // Whether answers were scripted at all (used up or not).
  bool scripted() const { return scripted_; }

 private:
  std::mutex mu_;
  std::deque<Json> answers_;
  bool scripted_ = false;
};

}  // namespace ksrn
