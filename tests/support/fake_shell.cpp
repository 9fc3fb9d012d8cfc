/*
 * Records what the program asks of the shell in lists that a test reads back, and answers dialogs
 * from queues the test fills beforehand. The recording methods share one mutex, since commands may
 * call them from pool threads. The public lists are read without that lock, so a test reads them
 * once the call has been answered.
 */
#include "fake_shell.h"

#include <algorithm>
#include <stdexcept>

namespace ksrn::test {

bool FakeShell::emit(std::string_view label, std::string_view event, const Json& payload) {
  std::lock_guard lock(mu_);
  // Checked before the push, so a failed emit leaves no trace in events_.
  if (emit_fails) return false;
  events_.push_back({std::string(label), std::string(event), payload, system_clock().now()});
  return true;
}

std::vector<EmittedEvent> FakeShell::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<EmittedEvent> FakeShell::events_named(std::string_view event) const {
  std::lock_guard lock(mu_);
  std::vector<EmittedEvent> out;
  for (const auto& e : events_)
    if (e.event == event) out.push_back(e);
  return out;
}

void FakeShell::clear_events() {
  std::lock_guard lock(mu_);
  events_.clear();
}

int FakeShell::message_dialog(const MessageDialog& dialog) {
  std::lock_guard lock(mu_);
  messages_shown.push_back(dialog);
  // With no script left the answer is 0, the index of the first button: in the quit dialog that
  // means Quit.
  if (message_answers.empty()) return 0;
  int a = message_answers.front();
  message_answers.pop_front();
  return a;
}

std::string FakeShell::open_dialog(const FileDialog& dialog) {
  std::lock_guard lock(mu_);
  file_dialogs_shown.push_back(dialog);
  if (file_answers.empty()) return "";
  auto a = file_answers.front();
  file_answers.pop_front();
  return a;
}

// Takes no lock here: open_dialog locks mu_, which is not recursive.
std::string FakeShell::save_dialog(const FileDialog& d) { return open_dialog(d); }

bool FakeShell::window_exists(std::string_view label) {
  std::lock_guard lock(mu_);
  return std::find(open_windows_.begin(), open_windows_.end(), label) != open_windows_.end();
}

std::optional<std::string> FakeShell::open_window(const WindowSpec& spec) {
  std::lock_guard lock(mu_);
  windows_opened.push_back(spec);
  open_windows_.push_back(spec.label);
  return std::nullopt;
}

void FakeShell::show_window(std::string_view label) {
  std::lock_guard lock(mu_);
  windows_shown.emplace_back(label);
}

void FakeShell::close_window(std::string_view label) {
  std::lock_guard lock(mu_);
  open_windows_.erase(std::remove(open_windows_.begin(), open_windows_.end(), label), open_windows_.end());
}

std::optional<std::string> FakeShell::reveal_item(const std::string& path) {
  std::lock_guard lock(mu_);
  items_revealed.push_back(path);
  return reveal_error;
}

// The override may not return, so it throws, which ends the call but not the test process.
void FakeShell::exit(int status) { throw std::runtime_error("FakeShell::exit(" + std::to_string(status) + ")"); }

}  // namespace ksrn::test
