#include "app/shutdown.h"

#include <cstdlib>

#include "backup/net_loop.h"
#include "links/pad_link.h"
#include "project/autosave.h"
#include "remote/web_server.h"

namespace ksrn {

void shutdown_sequence(const AppHandle& app, std::chrono::seconds autosave_wait) {
  // Each subsystem has its one step here, in this order: backup_leave(); pad_link_send_bye();
  // wait_autosave_idle(); web_server_stop(); stop_ltc_reader().
  backup_leave();
  pad_link_send_bye();
  wait_autosave_idle(double(autosave_wait.count()));
  web_server_stop();
  app.shell().exit(0);
  std::abort();  // exit never returns; this keeps the promise visible to the compiler
}

}  // namespace ksrn
