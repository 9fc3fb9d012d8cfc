#include "app/setup.h"

#include <filesystem>

#include "backup/config.h"
#include "backup/net_loop.h"
#include "links/start.h"
#include "midi/midi_input.h"
#include "midi/midi_udp_test.h"
#include "osc/osc_send.h"
#include "project/autosave.h"
#include "timecode/clock_thread.h"
#include "util/app_dirs.h"

namespace ksrn {

MonoTime start_instant() {
  static const MonoTime instant = system_clock().now();
  return instant;
}

void setup_app(const AppHandle& app) {
  set_midi_app_handle(app);
  set_backup_app_handle(app);
  start_instant();
  // The clock's thread waits, stopped, from launch on; should it fail here, the first start tries again.
  prepare_clock(app);
  // The OSC sender's socket and threads likewise: made by the first cue, they cost that cue a few
  // milliseconds, and its threads would inherit the clock's real-time policy. A failure is retried by the
  // first send.
  (void)osc_sender_handle();
  start_midi_test_input();
  start_sibling_links(app);
  const auto dir = app_data_dir();
  if (!dir) return;
  std::error_code ignored;
  std::filesystem::create_directories(*dir, ignored);
  setup_backup(*dir);  // "backup-id", "backup.json", and the backup threads when enabled
  setup_autosave(*dir);
}

}  // namespace ksrn
