/*
 * Lets a later launch pass its file to the program already running. hand_over_to_running_program
 * gives nullopt when this process should go on starting, else 0 after a hand-over or 1 when that
 * failed. The first launch keeps its lock in held_lock, and listen_for_later_launches must come
 * after it, as it does nothing without that lock.
 */
#include "app/later_launch.h"

#include <cstdio>
#include <memory>

#include "app/window_events.h"
#include "platform/single_instance.h"
#include "util/app_dirs.h"
#include "util/utf8.h"

namespace ksrn {

namespace {

// The running program may still be starting its window when a file is double-clicked twice in a row.
constexpr auto kPatience = std::chrono::seconds(15);

std::optional<InstanceLock>& held_lock() {
  static std::optional<InstanceLock> lock;
  return lock;
}

}  // namespace

std::optional<int> hand_over_to_running_program(const std::optional<std::string>& open_path,
                                                const std::optional<std::string>& not_project) {
  const auto folder = app_data_dir();
  if (!folder) return std::nullopt;
  auto claim = InstanceLock::claim(*folder);
  if (claim.lock) {
    // Moved to static storage, since the local claim ends with this function.
    held_lock().emplace(std::move(*claim.lock));
    return std::nullopt;
  }
  if (!claim.error.empty()) {
    // Without a usable lock file nothing tells two launches apart: this one runs on its own.
    std::fprintf(stderr, "kestrune: %s; a second launch will not hand its file over\n", claim.error.c_str());
    return std::nullopt;
  }
  if (not_project) std::fprintf(stderr, "kestrune: not a Kestrune project: %s\n", not_project->c_str());
  std::vector<std::string> paths;
  if (open_path) {
    std::error_code ec;
    // Made absolute here because the running program may have another working directory: "a.ksrn"
    // launched from /tmp is sent as /tmp/a.ksrn.
    const auto absolute = std::filesystem::absolute(*open_path, ec);
    paths.push_back(ec ? *open_path : absolute.string());
  }
  // Runs even with no paths, as an empty hand-over still brings up the main window.
  if (const auto error = hand_over(*folder / kInstanceSocketFile, paths, kPatience)) {
    std::fprintf(stderr, "kestrune: Kestrune already runs with %s, and %s\n", folder->c_str(), error->c_str());
    return 1;
  }
  return 0;
}

void listen_for_later_launches(const AppHandle& app) {
  const auto folder = app_data_dir();
  if (!folder || !held_lock()) return;
  std::string error;
  // Static, so the listener outlives this call and a second call starts no other.
  static std::unique_ptr<HandOverListener> listener = HandOverListener::start(
      *folder / kInstanceSocketFile,
      [app](const std::vector<std::string>& sent) {
        std::vector<std::string> paths;
        for (const auto& p : sent) paths.push_back(utf8_lossy(p));
        // Window work belongs on the main thread. app and paths are captured by value because this
        // callback may have ended by then.
        app.shell().run_on_main([app, paths] {
          open_project_files(app, paths);
          app.shell().show_window("main");
        });
      },
      error);
  if (!listener) std::fprintf(stderr, "kestrune: %s; later launches cannot hand their files over\n", error.c_str());
}

}  // namespace ksrn
