#pragma once
// Calls one command the way the dispatcher does (from the main window), for tests.
#include "app/dispatcher.h"

namespace ksrn::test {

inline Answer call_command(const std::string& name, Json args = Json::object(), AppHandle app = {}) {
  static const CommandTable table = build_command_table();
  Call call;
  call.name = name;
  call.args = std::move(args);
  call.label = "main";
  call.app = app;
  return run_handler(table.find(name)->handler, call);
}

}  // namespace ksrn::test
