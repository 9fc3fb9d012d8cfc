#pragma once
// What the rest of the program may know of the host that shows the front end (desktop window or loopback
// browser host). Everything platform-specific stays behind this interface.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace ksrn {

struct MessageDialog {
  std::string title;
  std::string message;
  std::vector<std::string> buttons;  // index 0 is the default
};

struct FileDialog {
  std::string title;
  std::string default_name;           // save dialogs
  std::vector<std::string> extensions;  // without dots; empty = any file
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Queues one event for the windows with this label ("main", "mini"), or every window when the label is
  // empty. Any thread; delivered in emission order, payload only.
  virtual void emit(std::string_view label, std::string_view event, const Json& payload) = 0;

  // Runs a task on the main thread (the run loop), after what is queued there already.
  virtual void run_on_main(std::function<void()> task) = 0;

  // Native dialogs; block the calling thread until answered. Button index, or "" for a cancelled file dialog.
  virtual int message_dialog(const MessageDialog& dialog) = 0;
  virtual std::string open_dialog(const FileDialog& dialog) = 0;
  virtual std::string save_dialog(const FileDialog& dialog) = 0;

  // Windows by label.
  virtual bool window_exists(std::string_view label) = 0;
  virtual bool window_visible(std::string_view label) = 0;
  virtual void show_window(std::string_view label) = 0;   // creates it when missing
  virtual void hide_window(std::string_view label) = 0;
  virtual void focus_window(std::string_view label) = 0;

  // Ends the process with this status after the host has let go of its windows.
  [[noreturn]] virtual void exit(int status) = 0;
};

// The handle through which a module's threads emit events; copyable, empty until set-up fills it.
class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(Shell* shell) : shell_(shell) {}
  explicit operator bool() const { return shell_ != nullptr; }
  Shell& shell() const { return *shell_; }
  void emit(std::string_view event, const Json& payload) const {
    if (shell_) shell_->emit("", event, payload);
  }
  void emit_to(std::string_view label, std::string_view event, const Json& payload) const {
    if (shell_) shell_->emit(label, event, payload);
  }

 private:
  Shell* shell_ = nullptr;
};

}  // namespace ksrn
