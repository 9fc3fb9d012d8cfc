#pragma once
// What the rest of the program may know of the host that shows the front end (desktop window or loopback
// browser host). Everything platform-specific stays behind this interface.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace ksrn {

struct MessageDialog {
  std::string title;
  std::string message;
  std::vector<std::string> buttons;  // index 0 is the default
  bool warning = false;
};

struct FileDialog {
  std::string title;
  std::string accept_label, cancel_label;  // in the interface's language; empty = the host's own
  std::string folder;                      // where it starts; empty = the home folder
  std::string default_name;             // save dialogs
  std::string filter_name;              // "Kestrune Project"; empty = no filter
  std::vector<std::string> extensions;  // without dots; empty = any file
};

// A window the program creates at run time (the mini window); the main window comes with the host.
struct WindowSpec {
  std::string label;
  std::string page;  // "mini.html"
  std::string title;
  int width = 0, height = 0;          // inner size, logical pixels
  int min_width = 0, min_height = 0;  // minimum inner size
  bool always_on_top = false;
  bool all_workspaces = false;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Queues one event for the windows with this label ("main", "mini"), or every window when the label is
  // empty. Any thread; delivered in emission order, payload only. False when the host can no longer deliver.
  virtual bool emit(std::string_view label, std::string_view event, const Json& payload) = 0;

  // Runs a task on the main thread (the run loop), after what is queued there already.
  virtual void run_on_main(std::function<void()> task) = 0;

  // Native dialogs; block the calling thread until answered. Button index, or "" for a cancelled file dialog.
  virtual int message_dialog(const MessageDialog& dialog) = 0;
  virtual std::string open_dialog(const FileDialog& dialog) = 0;
  virtual std::string save_dialog(const FileDialog& dialog) = 0;

  // Windows by label; any thread.
  virtual bool window_exists(std::string_view label) = 0;
  // Creates the window, or (browser host) records the request until a page of that label connects.
  // An error text when the window cannot be made.
  virtual std::optional<std::string> open_window(const WindowSpec& spec) = 0;
  // Shows, restores when minimised and focuses an existing window.
  virtual void show_window(std::string_view label) = 0;
  // Asks a window to close; its destruction is reported through on_window_destroyed.
  virtual void close_window(std::string_view label) = 0;

  // Shows a file in its folder in the desktop's file manager, without waiting (the browser host only notes
  // it); an error text when that cannot be asked for.
  virtual std::optional<std::string> reveal_item(const std::string& path) = 0;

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
  // False when the event could not be delivered (empty handle, host gone).
  bool emit(std::string_view event, const Json& payload) const {
    return shell_ && shell_->emit("", event, payload);
  }
  bool emit_to(std::string_view label, std::string_view event, const Json& payload) const {
    return shell_ && shell_->emit(label, event, payload);
  }

 private:
  Shell* shell_ = nullptr;
};

// What a host reports to the program, on its main thread; filled by the process entry.
struct HostEvents {
  std::function<void(const AppHandle&)> setup;  // once, inside the run loop, before any window event or command
  // A window's close button; true lets the window close.
  std::function<bool(const AppHandle&, std::string_view label)> close_requested;
  // A window the host made without open_window (browser host: the first page of a label connected).
  std::function<void(const AppHandle&, std::string_view label)> window_created;
  std::function<void(const AppHandle&, std::string_view label)> window_destroyed;
  // The system asks the program to end (SIGINT, SIGTERM): it ends in order without asking.
  std::function<void(const AppHandle&)> exit_requested;
  // Files the system asks the running program to open, as URLs.
  std::function<void(const AppHandle&, const std::vector<std::string>& urls)> open_urls;
};

}  // namespace ksrn
