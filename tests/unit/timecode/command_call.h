#pragma once
// Calls one timecode command the way the dispatcher does, for tests.
#include "app/dispatcher.h"
#include "timecode/commands.h"

namespace ksrn::test {

inline Answer call_command(const std::string& name, Json args = Json::object(), AppHandle app = {}) {
  static const CommandTable table = [] {
    CommandTable t;
    register_timecode_commands(t);
    return t;
  }();
  Call call;
  call.name = name;
  call.args = std::move(args);
  call.app = app;
  return run_handler(table.find(name)->handler, call);
}

}  // namespace ksrn::test
