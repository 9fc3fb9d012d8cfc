/*
 * Finds a call's command in the table, runs its handler where the kind says and passes the answer
 * to reply. Both routes go through run_handler, so a standard exception from a handler becomes an
 * error answer instead of escaping into the main loop or a worker.
 */
#include "app/dispatcher.h"

#include <cstdio>
#include <cstdlib>

namespace ksrn {

Answer run_handler(const Handler& handler, const Call& call) {
  try {
    return handler(call);
  } catch (const ExtractError& e) {
    // Must be caught before std::exception, its base, or the text would gain the "task failed: "
    // prefix.
    return Answer::fail(e.what());
  } catch (const std::exception& e) {
    return Answer::fail(std::string("task failed: ") + e.what());
  }
}

std::string Dispatcher::not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool Dispatcher::dispatch(Call call, Reply reply) {
  // Every name of the table is 7 to 19 bytes: anything else cannot match.
  if (call.name.size() < 7 || call.name.size() > 19) return false;
  const CommandEntry* entry = table_.find(call.name);
  if (!entry) return false;
  if (entry->kind == CommandKind::Inline || entry->kind == CommandKind::Sync) {
    reply(run_handler(entry->handler, call));
    return true;
  }
  // The handler is copied because the table needs it for later calls; call and reply are moved, so
  // the task owns them after dispatch returns.
  auto task = [handler = entry->handler, call = std::move(call), reply = std::move(reply)] {
    reply(run_handler(handler, call));
  };
  if (entry->kind == CommandKind::Waiting)
    pool_.post_on_own_thread(std::move(task));
  else
    pool_.post(std::move(task));
  return true;
}

void CommandTable::set(std::string_view name, Handler handler) {
  auto it = entries_.find(name);
  if (it == entries_.end()) {
    std::fprintf(stderr, "command %.*s is not in the command table\n", int(name.size()), name.data());
    std::abort();
  }
  it->second.handler = std::move(handler);
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace ksrn
