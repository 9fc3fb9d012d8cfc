#pragma once
// A Shell that records what the program asks of its host, for unit tests.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace ksrn::test {

struct EmittedEvent {
  std::string label;
  std::string event;
  Json payload;
};

class FakeShell : public Shell {
 public:
  void emit(std::string_view label, std::string_view event, const Json& payload) override;
  void run_on_main(std::function<void()> task) override { task(); }
  int message_dialog(const MessageDialog& dialog) override;
  std::string open_dialog(const FileDialog& dialog) override;
  std::string save_dialog(const FileDialog& dialog) override;
  bool window_exists(std::string_view label) override;
  bool window_visible(std::string_view label) override;
  void show_window(std::string_view label) override;
  void hide_window(std::string_view label) override;
  void focus_window(std::string_view) override {}
  [[noreturn]] void exit(int status) override;

  // Recorded calls and scripted answers.
  std::vector<EmittedEvent> events() const;
  std::vector<EmittedEvent> events_named(std::string_view event) const;
  void clear_events();
  std::deque<int> message_answers;         // default 0
  std::deque<std::string> file_answers;    // default "" (cancelled)
  std::vector<MessageDialog> messages_shown;

 private:
  mutable std::mutex mu_;
  std::vector<EmittedEvent> events_;
  std::vector<std::string> open_windows_{"main"};
  std::vector<std::string> visible_windows_{"main"};
};

}  // namespace ksrn::test
