/*
 * Holds one mutex-guarded path: a later put replaces one not yet taken, and taking empties the
 * slot in the same locked step.
 */
#include "app/pending_open_path.h"

#include <mutex>
#include <utility>

namespace ksrn {

namespace {
std::mutex g_mu;
std::optional<std::string> g_path;  // PENDING_OPEN_PATH
}  // namespace

void put_pending_open_path(std::string path) {
  std::lock_guard lock(g_mu);
  g_path = std::move(path);
}

std::optional<std::string> take_pending_open_path() {
  std::lock_guard lock(g_mu);
  return std::exchange(g_path, std::nullopt);
}

}  // namespace ksrn
