#include "app/shutdown.h"

#include <cstdlib>

namespace ksrn {

void shutdown_sequence(const AppHandle& app, std::chrono::seconds autosave_wait) {
  // Each subsystem adds its one step here, in this order: backup_leave(); pad_link_send_bye();
  // wait_autosave_idle(autosave_wait); web_server_stop(); stop_ltc_reader().
  (void)autosave_wait;
  app.shell().exit(0);
  std::abort();  // exit never returns; this keeps the promise visible to the compiler
}

}  // namespace ksrn
