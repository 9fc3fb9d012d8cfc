#pragma once
// The crash-safe autosave of the open session, in the folder "autosave" of the application data folder:
//   project.json / project.prev.json  ProjectDoc of the newest / previous light session
//   state.json / state.prev.json      the interface state, byte for byte as pushed
//   boot.json                         boot counter of the boot-loop guard (decimal text)
//   audio/<key hex16>-<len>.bin       each song once, named by content
//   crashed-<pid>-<ms>/               a project the boot-loop guard set aside
// One thread ("autosave") writes: pushes only swap the newest text into a slot and wake it, so a push
// never waits for the disk, and pushes that arrive during a write collapse into one next write. A song
// file lives while the current or the previous project.json names it, so both stay restorable.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "project/audio_store.h"
#include "project/project_doc.h"
#include "util/json.h"

namespace ksrn {

struct AutosaveStatus {
  bool busy = false;
  std::optional<std::string> dir;
  std::optional<std::string> error;
  std::optional<std::string> set_aside;
  uint64_t writes = 0;
  Json to_json() const;  // {"busy","dir","error","setAside","writes"}
};

struct RestoredSession {
  uint64_t at = 0;
  bool from_prev = false;
  std::string light;
  std::vector<std::string> missing;
  Json to_json() const;  // {"at","fromPrev","light","missing"}
};

class Autosave {
 public:
  explicit Autosave(SharedAudioStore& store = audio_store());
  ~Autosave();  // stops and joins the writer; the process-wide instance is never destroyed before exit
  Autosave(const Autosave&) = delete;
  Autosave& operator=(const Autosave&) = delete;

  // The folder (AUTOSAVE_DIR), stored once; until then nothing touches the disk.
  void set_dir(std::filesystem::path dir);
  std::optional<std::filesystem::path> dir() const;

  // Pushes (session_put_light, autosave_put_state): start the writer on first use, replace the slot.
  void push_light(std::string light);
  void push_state(std::string state);

  // True once the writer has nothing pending and is not busy (or never started); false at the deadline.
  bool wait_idle(double seconds);
  AutosaveStatus status();
  void write_boot_count(uint64_t n);

  // autosave_load: the boot-loop guard on the first call, then the newest readable project with its songs
  // put back into the audio store.
  std::optional<RestoredSession> load();
  // autosave_load_state: "state.json", else its previous copy, whichever holds a JSON object.
  std::optional<std::string> load_state();

 private:
  void start_writer();
  void writer_loop();
  std::string write_project(const std::string& light);  // "" or the error text
  bool boot_guard(const std::filesystem::path& dir);  // false when the project was set aside

  SharedAudioStore& store_;
  mutable std::mutex dir_mu_;
  std::optional<std::filesystem::path> dir_;

  std::mutex mu_;  // AUTOSAVE_SHARED
  std::condition_variable cv_;
  std::optional<std::string> pending_light_;
  std::optional<std::string> pending_state_;
  std::optional<std::string> last_error_;
  std::optional<std::set<std::string>> current_bins_;
  uint64_t writes_ = 0;
  bool busy_ = false;
  bool stopping_ = false;

  std::once_flag writer_once_;  // AUTOSAVE_WRITER
  std::atomic<bool> writer_started_{false};
  std::thread writer_;

  std::atomic<bool> boot_checked_{false};
  std::mutex set_aside_mu_;
  std::optional<std::string> set_aside_;
};

Autosave& autosave();

// Used by the shutdown sequence (5 s after confirm_quit, 3 s from the unresponsive dialog) and autosave_flush.
bool wait_autosave_idle(double seconds);

// Set-up step: creates "autosave" and its "audio" folder inside the application data folder (failures
// ignored) and stores the path, even when the creation failed.
void setup_autosave(const std::filesystem::path& app_data_dir);

// The names of the song files that "project.prev.json" references (empty when unreadable).
std::set<std::string> load_prev_audio_names(const std::filesystem::path& dir);

// Reads "boot.json" text: trimmed, optional "+", an unsigned 32-bit decimal; anything else counts as 0.
uint64_t parse_boot_count(std::string_view text);

}  // namespace ksrn
