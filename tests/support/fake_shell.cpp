#include "fake_shell.h"

#include <algorithm>
#include <stdexcept>

namespace ksrn::test {

void FakeShell::emit(std::string_view label, std::string_view event, const Json& payload) {
  std::lock_guard lock(mu_);
  events_.push_back({std::string(label), std::string(event), payload});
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
  if (message_answers.empty()) return 0;
  int a = message_answers.front();
  message_answers.pop_front();
  return a;
}

std::string FakeShell::open_dialog(const FileDialog&) {
  std::lock_guard lock(mu_);
  if (file_answers.empty()) return "";
  auto a = file_answers.front();
  file_answers.pop_front();
  return a;
}

std::string FakeShell::save_dialog(const FileDialog& d) { return open_dialog(d); }

bool FakeShell::window_exists(std::string_view label) {
  std::lock_guard lock(mu_);
  return std::find(open_windows_.begin(), open_windows_.end(), label) != open_windows_.end();
}

bool FakeShell::window_visible(std::string_view label) {
  std::lock_guard lock(mu_);
  return std::find(visible_windows_.begin(), visible_windows_.end(), label) != visible_windows_.end();
}

void FakeShell::show_window(std::string_view label) {
  std::lock_guard lock(mu_);
  if (std::find(open_windows_.begin(), open_windows_.end(), label) == open_windows_.end())
    open_windows_.emplace_back(label);
  if (std::find(visible_windows_.begin(), visible_windows_.end(), label) == visible_windows_.end())
    visible_windows_.emplace_back(label);
}

void FakeShell::hide_window(std::string_view label) {
  std::lock_guard lock(mu_);
  visible_windows_.erase(std::remove(visible_windows_.begin(), visible_windows_.end(), label), visible_windows_.end());
}

void FakeShell::exit(int status) { throw std::runtime_error("FakeShell::exit(" + std::to_string(status) + ")"); }

}  // namespace ksrn::test
