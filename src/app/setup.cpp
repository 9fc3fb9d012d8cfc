#include "app/setup.h"

#include <filesystem>

#include "backup/machine_id.h"
#include "project/autosave.h"
#include "util/app_dirs.h"

namespace ksrn {

MonoTime start_instant() {
  static const MonoTime instant = system_clock().now();
  return instant;
}

void setup_app(const AppHandle& app) {
  // Handles for events from the MIDI input's threads go first (added with the MIDI input).
  (void)app;
  start_instant();
  // Then, as their subsystems arrive, one line each: the MIDI test input, the tempo-sibling link threads,
  // the pad-light link thread.
  const auto dir = app_data_dir();
  if (!dir) return;
  std::error_code ignored;
  std::filesystem::create_directories(*dir, ignored);
  load_machine_id(*dir / "backup-id");
  // Backup settings ("backup.json", the backup threads) follow the machine identity here.
  setup_autosave(*dir);
}

}  // namespace ksrn
