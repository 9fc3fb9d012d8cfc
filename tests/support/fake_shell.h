#pragma once
// A Shell that records what the program asks of its host, for unit tests.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "util/clock.h"

namespace ksrn::test {

struct EmittedEvent {
  std::string label;
  std::string event;
  Json payload;
  MonoTime at;  // when the program emitted it, by the system clock
};

class FakeShell : public Shell {
 public:
  bool emit(std::string_view label, std::string_view event, const Json& payload) override;
  void run_on_main(std::function<void()> task) override { task(); }
  int message_dialog(const MessageDialog& dialog) override;
  std::string open_dialog(const FileDialog& dialog) override;
  std::string save_dialog(const FileDialog& dialog) override;
  bool window_exists(std::string_view label) override;
  std::optional<std::string> open_window(const WindowSpec& spec) override;
  void show_window(std::string_view label) override;
  void close_window(std::string_view label) override;
  std::optional<std::string> reveal_item(const std::string& path) override;
  [[noreturn]] void exit(int status) override;

  // Recorded calls and scripted answers.
  std::vector<EmittedEvent> events() const;
  std::vector<EmittedEvent> events_named(std::string_view event) const;
  void clear_events();
  std::deque<int> message_answers;         // default 0
  std::deque<std::string> file_answers;    // default "" (cancelled)
  std::vector<MessageDialog> messages_shown;
  std::vector<FileDialog> file_dialogs_shown;  // open and save dialogs, in order
  std::vector<WindowSpec> windows_opened;
  std::vector<std::string> windows_shown;
  std::vector<std::string> items_revealed;
  std::optional<std::string> reveal_error;  // what reveal_item answers
  bool emit_fails = false;                 // emit answers false and records nothing

 private:
  mutable std::mutex mu_;
  std::vector<EmittedEvent> events_;
  std::vector<std::string> open_windows_{"main"};
};

}  // namespace ksrn::test
