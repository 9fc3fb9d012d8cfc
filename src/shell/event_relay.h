#pragma once
// A Shell for real-time threads: its emit hands the event to the "event-relay" thread, which runs at
// ordinary priority and delivers it to the host. A host's emit takes locks that its server threads hold
// while they send (a page's queue, a connection's state, the HTTP library's own); a real-time thread that
// waited on one of them would wait as long as the machine's load keeps that ordinary thread from running,
// and every cue after it would leave late. Everything but emit goes straight to the host.
#include <memory>

#include "shell/shell.h"

namespace ksrn {

class EventRelay final : public Shell {
 public:
  // Starts "event-relay"; throws std::system_error when it cannot be started.
  explicit EventRelay(Shell& host);
  ~EventRelay() override;  // delivers what is queued, then joins the thread
  EventRelay(const EventRelay&) = delete;
  EventRelay& operator=(const EventRelay&) = delete;

  // Queues the event and returns: it waits on no lock an ordinary thread can hold for longer than it takes
  // to swap the queue, and that thread is raised to the caller's priority meanwhile. True once queued.
  bool emit(std::string_view label, std::string_view event, const Json& payload) override;

  void run_on_main(std::function<void()> task) override { host_.run_on_main(std::move(task)); }
  int message_dialog(const MessageDialog& dialog) override { return host_.message_dialog(dialog); }
  std::string open_dialog(const FileDialog& dialog) override { return host_.open_dialog(dialog); }
  std::string save_dialog(const FileDialog& dialog) override { return host_.save_dialog(dialog); }
  bool window_exists(std::string_view label) override { return host_.window_exists(label); }
  std::optional<std::string> open_window(const WindowSpec& spec) override { return host_.open_window(spec); }
  void show_window(std::string_view label) override { host_.show_window(label); }
  void close_window(std::string_view label) override { host_.close_window(label); }
  std::optional<std::string> reveal_item(const std::string& path) override { return host_.reveal_item(path); }
  [[noreturn]] void exit(int status) override;

 private:
  struct Queue;
  void run();

  Shell& host_;
  std::unique_ptr<Queue> queue_;
};

}  // namespace ksrn
