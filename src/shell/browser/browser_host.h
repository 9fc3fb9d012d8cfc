#pragma once
// The loopback browser host (`kestrune --serve [PORT]`): the front end in any browser on this machine, over
// HTTP on 127.0.0.1 only, events as Server-Sent Events, every invoke and event stream behind the launch's
// token. Also the host of every browser and integration test.
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/dispatcher.h"
#include "platform/http_server.h"
#include "shell/browser/request_guard.h"
#include "shell/browser/scripted_dialogs.h"
#include "shell/run_loop.h"
#include "shell/shell.h"

namespace ksrn {

class BrowserHost : public Shell {
 public:
  BrowserHost(Dispatcher& dispatcher, HostEvents events);
  ~BrowserHost() override;

  // Binds 127.0.0.1:port (0: a free port); an error text when the port cannot be had.
  std::optional<std::string> bind(uint16_t port);
  // "http://127.0.0.1:PORT/#k=TOKEN", the address to open.
  std::string address() const;
  // Runs set-up, serves and runs the main loop until the process ends.
  [[noreturn]] void run();

  bool emit(std::string_view label, std::string_view event, const Json& payload) override;
  void run_on_main(std::function<void()> task) override { loop_.post(std::move(task)); }
  int message_dialog(const MessageDialog& dialog) override;
  std::string open_dialog(const FileDialog& dialog) override;
  std::string save_dialog(const FileDialog& dialog) override;
  bool window_exists(std::string_view label) override;
  std::optional<std::string> open_window(const WindowSpec& spec) override;
  void show_window(std::string_view label) override;
  void close_window(std::string_view label) override;
  std::optional<std::string> reveal_item(const std::string& path) override;
  [[noreturn]] void exit(int status) override;

 private:
  struct EventStream;
  HttpResponse route(HttpRequest& req);
  std::shared_ptr<EventStream> open_stream(std::string label);
  void close_stream(const EventStream* stream);

  Dispatcher& dispatcher_;
  HostEvents events_;
  RequestGuard guard_;
  ScriptedDialogs dialogs_;
  RunLoop loop_;
  std::unique_ptr<HttpServer> server_;

  std::mutex streams_mu_;
  std::list<std::shared_ptr<EventStream>> streams_;
};

}  // namespace ksrn
