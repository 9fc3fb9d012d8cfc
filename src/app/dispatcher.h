#pragma once
// The single entry of every front-end call: exact name match against the fixed command table, argument
// extraction, and the handler run at once on the main thread (sync), as a task on the pool (async), or on a
// thread of its own when it waits on a person or the network (waiting).
#include <functional>
#include <string_view>
#include <unordered_map>

#include "app/command.h"
#include "util/task_pool.h"

namespace ksrn {

// Waiting commands answer like async ones but never hold a pool worker: an open dialog or a 30-second
// measurement must not keep a session save or an LTC start waiting.
enum class CommandKind { Inline, Sync, Async, Waiting };

struct CommandEntry {
  std::string_view name;
  CommandKind kind;
  Handler handler;
};

// Every command name the program answers, with its kind. A command whose subsystem has not registered a
// handler answers "<name> is not available yet".
class CommandTable {
 public:
  CommandTable();
  // Installs the handler of a name of the table; a name outside the table is a programming error and aborts.
  void set(std::string_view name, Handler handler);
  const CommandEntry* find(std::string_view name) const;
  size_t size() const { return entries_.size(); }

 private:
  std::unordered_map<std::string_view, CommandEntry> entries_;
};

// The table with every built subsystem's handlers installed.
CommandTable build_command_table();

using Reply = std::function<void(Answer)>;

class Dispatcher {
 public:
  Dispatcher(CommandTable table, TaskPool& pool) : table_(std::move(table)), pool_(pool) {}

  // Call on the main thread. False when the name is unknown; the host then answers not_found_text(name).
  // Otherwise `reply` is called exactly once: before return for inline and sync commands, from a pool
  // thread for async ones.
  bool dispatch(Call call, Reply reply);

  static std::string not_found_text(std::string_view name);

 private:
  CommandTable table_;
  TaskPool& pool_;
};

// Runs a handler, turning extraction failures and escaped exceptions into error answers.
Answer run_handler(const Handler& handler, const Call& call);

}  // namespace ksrn
