// A stand-in host for the integration tests of the web remote: the real command table and dispatcher,
// events written to standard output, commands read from standard input.
//   in:  <command> <json arguments>          one per line
//   out: ANSWER <command> <json>             or  ERROR <command> <text>
//        EVENT <event> <json payload>
// End of input stops the web remote and ends the program.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "app/dispatcher.h"
#include "remote/web_server.h"
#include "shell/shell.h"
#include "util/json.h"
#include "util/task_pool.h"

namespace {

std::mutex out_mu;

void print_line(const std::string& line) {
  std::lock_guard lock(out_mu);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class PrintingShell final : public ksrn::Shell {
 public:
  bool emit(std::string_view, std::string_view event, const ksrn::Json& payload) override {
    print_line("EVENT " + std::string(event) + " " + payload.dump());
    return true;
  }
  void run_on_main(std::function<void()> task) override { task(); }
  int message_dialog(const ksrn::MessageDialog&) override { return 0; }
  std::string open_dialog(const ksrn::FileDialog&) override { return ""; }
  std::string save_dialog(const ksrn::FileDialog&) override { return ""; }
  bool window_exists(std::string_view label) override { return label == "main"; }
  std::optional<std::string> open_window(const ksrn::WindowSpec&) override { return std::nullopt; }
  void show_window(std::string_view) override {}
  void close_window(std::string_view) override {}
  std::optional<std::string> reveal_item(const std::string&) override { return std::nullopt; }
  [[noreturn]] void exit(int status) override { std::exit(status); }
};

}  // namespace

int main() {
  PrintingShell shell;
  ksrn::TaskPool pool("harness-pool", 4);
  ksrn::Dispatcher dispatcher(ksrn::build_command_table(), pool);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    const size_t sp = line.find(' ');
    ksrn::Call call;
    call.name = line.substr(0, sp);
    call.app = ksrn::AppHandle(&shell);
    call.label = "main";
    call.args = ksrn::parse_json(sp == std::string::npos ? "{}" : line.substr(sp + 1)).value_or(ksrn::Json::object());
    const std::string name = call.name;
    const bool known = dispatcher.dispatch(std::move(call), [name](ksrn::Answer a) {
      if (a.kind == ksrn::Answer::Kind::Error)
        print_line("ERROR " + name + " " + a.error);
      else if (a.kind == ksrn::Answer::Kind::Raw)
        print_line("ANSWER " + name + " " + std::to_string(a.bytes.size()) + " bytes");
      else
        print_line("ANSWER " + name + " " + a.value.dump());
    });
    if (!known) print_line("ERROR " + name + " " + ksrn::Dispatcher::not_found_text(name));
  }
  ksrn::web_server_stop();
  return 0;
}
