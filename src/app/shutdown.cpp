#include "app/shutdown.h"

#include <cstdlib>

#include "backup/net_loop.h"
#include "links/pad_link.h"
#include "project/autosave.h"
#include "remote/web_server.h"
#include "timecode/ltc_reader.h"

namespace ksrn {

ShutdownSteps process_shutdown_steps() {
  return {backup_leave, [] { pad_link_send_bye(); }, [](double s) { wait_autosave_idle(s); }, web_server_stop,
          stop_ltc_reader};
}

void shutdown_sequence(const AppHandle& app, std::chrono::seconds autosave_wait, const ShutdownSteps& steps) {
  steps.backup_leave();
  steps.pad_link_send_bye();
  steps.wait_autosave_idle(double(autosave_wait.count()));  // the exit goes on when the time is up
  steps.web_server_stop();
  // No reader may fire cues into the host's teardown.
  steps.stop_ltc_reader();
  app.shell().exit(0);
  std::abort();  // exit never returns; this keeps the promise visible to the compiler
}

}  // namespace ksrn
