/*
 * Saves the session from a background thread, so that a push returns without waiting for the disk.
 * push_light and push_state fill one slot each under mu_, writer_loop empties both slots in one
 * pass, and write_project stores the songs a light text refers to before the document that names
 * them. Pushes are dropped until set_dir has given a folder. busy_ and the two slots together tell
 * wait_idle when nothing is left to write, and cv_ wakes both the writer and the waiters. The boot
 * count bypasses the thread and is written by its caller.
 */
#include "project/autosave.h"

#include <sys/stat.h>

#include <chrono>

#include "project/audio_refs.h"
#include "util/atomic_write.h"
#include "util/thread_name.h"

namespace ksrn {
namespace fs = std::filesystem;

namespace {

uint64_t wall_clock_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 gives a negative count, which would turn into a huge number when cast
  // to unsigned, so it becomes 0.
  return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

void create_folders(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
}

// What write_project needs of one song, copied out under the store lock so that the disk work can
// run after the lock is released.
struct SongToWrite {
  std::string id;
  std::string mime;
  SongKey key;
  AudioData data;
};

}  // namespace

Json AutosaveStatus::to_json() const {
  Json j = Json::object();
  j["busy"] = busy;
  j["dir"] = dir ? Json(*dir) : Json(nullptr);
  j["error"] = error ? Json(*error) : Json(nullptr);
  j["setAside"] = set_aside ? Json(*set_aside) : Json(nullptr);
  j["writes"] = writes;
  return j;
}

Autosave::Autosave(SharedAudioStore& store) : store_(store) {}

Autosave::~Autosave() {
  {
    // writer_loop looks at stopping_ only when both slots are empty, so text pushed before this
    // point is still written before join returns.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (writer_.joinable()) writer_.join();
}

void Autosave::set_dir(fs::path dir) {
  std::lock_guard lock(dir_mu_);
  // The first folder wins; later calls change nothing.
  if (!dir_) dir_ = std::move(dir);
}

std::optional<fs::path> Autosave::dir() const {
  std::lock_guard lock(dir_mu_);
  return dir_;
}

void Autosave::start_writer() {
  std::call_once(writer_once_, [this] {
    writer_ = spawn_named("autosave", [this] { writer_loop(); });
    writer_started_ = true;
  });
}

void Autosave::push_light(std::string light) {
  if (!dir()) return;
  start_writer();
  {
    std::lock_guard lock(mu_);
    // A newer text replaces one still waiting, so a burst of pushes costs one write of the last
    // text.
    pending_light_ = std::move(light);
    // Set together with the slot, so a wait_idle that starts right after this push can't see an
    // idle writer.
    busy_ = true;
  }
  cv_.notify_all();
}

void Autosave::push_state(std::string state) {
  if (!dir()) return;
  start_writer();
  {
    std::lock_guard lock(mu_);
    pending_state_ = std::move(state);
    busy_ = true;
  }
  cv_.notify_all();
}

void Autosave::writer_loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    while (!pending_light_ && !pending_state_) {
      busy_ = false;
      cv_.notify_all();
      if (stopping_) return;
      cv_.wait(lock);
    }
    busy_ = true;
    // Emptying the slots before unlocking lets new pushes land during the disk work; the next turn
    // of the loop picks them up.
    std::optional<std::string> light = std::exchange(pending_light_, std::nullopt);
    std::optional<std::string> state = std::exchange(pending_state_, std::nullopt);
    lock.unlock();

    std::string error;
    const auto folder = dir();
    if (state && folder) {
      if (auto st = write_atomic(*folder / "state.json", *state, true); !st.ok()) error = "state: " + st.error;
    }
    if (light) {
      if (std::string e = write_project(*light); !e.empty()) error = "project: " + e;
    }

    lock.lock();
    // Counts passes, failed ones included. last_error_ keeps its text through later passes that
    // succeed.
    ++writes_;
    if (!error.empty()) last_error_ = error;
    if (!pending_light_ && !pending_state_) busy_ = false;
    cv_.notify_all();
  }
}

std::string Autosave::write_project(const std::string& light) {
  const auto folder = dir();
  if (!folder) return {};
  const fs::path audio_dir = *folder / "audio";
  create_folders(audio_dir);

  std::vector<SongToWrite> songs;
  {
    AudioStoreLock lock(store_);
    // The text ends up in last_error_ with "project: " in front, and the project.json on disk
    // stays as it was.
    if (lock.poisoned()) return std::string(kAudioStorePoisoned);
    for (const std::string& id : list_audio_refs(light)) {
      // A song the store lacks is left out of the document's audio table; load() then finds its id
      // in the light text without an entry and reports it as missing.
      if (const StoredAudio* song = find_audio(lock.store(), id)) songs.push_back({id, song->mime, song->key, song->data});
    }
  }

  ProjectDoc doc;
  std::set<std::string> names;
  for (const SongToWrite& song : songs) {
    const std::string name = song_file_name(song.key.get(), song.data->size());
    const fs::path file = audio_dir / name;
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    // The name is built from the content key and the length, so a file of that name with the right
    // size is kept, and an unchanged song is not written again at every autosave. A missing or
    // cut-off file is written anew.
    if (ec || size != song.data->size()) {
      if (auto st = write_atomic(file, *song.data, false); !st.ok()) return "audio " + name + ": " + st.error;
    }
    names.insert(name);
    doc.audio[song.id] = AudioRef{name, song.mime};
  }
  doc.at = wall_clock_ms();
  doc.light = light;
  // Comes after the song files, so the document never names a song that failed to write. A failure
  // here also skips the cleanup below.
  if (auto st = write_atomic(*folder / "project.json", project_doc_text(doc), true); !st.ok()) return st.error;

  std::optional<std::set<std::string>> previous;
  {
    std::lock_guard lock(mu_);
    // Holds the names of the last document written with success, whose songs must outlive this
    // cleanup because project.prev.json may still need them.
    previous = std::exchange(current_bins_, names);
  }
  // The first write of a process keeps what the rotated copy names, though this process never wrote it.
  if (!previous) previous = load_prev_audio_names(*folder);

  std::error_code ec;
  for (fs::directory_iterator it(audio_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() < 4 || !name.ends_with(".bin") || names.count(name) || previous->count(name)) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
  return {};
}

bool Autosave::wait_idle(double seconds) {
  // Without a writer thread nothing was ever queued, so there is nothing to wait for. Otherwise
  // false means the time ran out.
  if (!writer_started_) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::unique_lock lock(mu_);
  return cv_.wait_until(lock, deadline, [this] { return !busy_ && !pending_light_ && !pending_state_; });
}

AutosaveStatus Autosave::status() {
  AutosaveStatus s;
  {
    std::lock_guard lock(mu_);
    s.busy = busy_;
    s.error = last_error_;
    s.writes = writes_;
  }
  {
    std::lock_guard lock(set_aside_mu_);
    s.set_aside = set_aside_;
  }
  if (auto d = dir()) s.dir = d->string();
  return s;
}

void Autosave::write_boot_count(uint64_t n) {
  if (auto folder = dir()) (void)write_atomic(*folder / "boot.json", std::to_string(n), false);
}

// Gives an empty set when the previous document can't be read.
std::set<std::string> load_prev_audio_names(const fs::path& dir) {
  std::set<std::string> names;
  if (auto doc = read_project_doc(prev_path(dir / "project.json"))) {
    for (const auto& [id, ref] : doc->audio) names.insert(ref.f);
  }
  return names;
}

Autosave& autosave() {
  static Autosave* instance = new Autosave();  // never destroyed: its thread runs until the process ends
  return *instance;
}

bool wait_autosave_idle(double seconds) { return autosave().wait_idle(seconds); }

void setup_autosave(const fs::path& app_data_dir) {
  const fs::path dir = app_data_dir / "autosave";
  create_folders(dir / "audio");
  autosave().set_dir(dir);
}

}  // namespace ksrn
