/*
 * Hands a command to the main window as an event and falls back to a bounded, mutex-guarded queue
 * when the emit reports failure; a later poll empties that queue.
 */
#include "remote/remote_command_queue.h"

#include <mutex>

namespace ksrn {

namespace {
std::mutex g_mu;
std::vector<std::string>& queue() {  // REMOTE_CMD_QUEUE
  static std::vector<std::string> q;
  return q;
}
}  // namespace

void deliver_remote_command(const AppHandle& app, std::string_view command) {
  // A successful emit returns before the lock is taken, so a command is never both emitted and
  // queued, and the mutex is not held during the emit.
  if (app.emit("web-remote-cmd", std::string(command))) return;
  std::lock_guard lock(g_mu);
  // With 64 commands waiting, the new one is dropped and the older ones keep their order.
  if (queue().size() < kRemoteCmdQueueMax) queue().emplace_back(command);
}

std::vector<std::string> take_remote_commands() {
  std::lock_guard lock(g_mu);
  // Swapping in an empty vector under the lock hands over the whole backlog at once, so no command
  // is returned twice.
  return std::exchange(queue(), {});
}

}  // namespace ksrn
