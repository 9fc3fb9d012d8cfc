#include "project/autosave.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <unordered_map>

#include "project/audio_refs.h"
#include "util/atomic_write.h"

namespace ksrn {
namespace fs = std::filesystem;

namespace {

// Ids for songs that could not be restored. The store never issues this letter, so such an id can never
// name another song of the new session, and the front end counts each missing song once.
std::string new_missing_id() {
  static std::atomic<uint64_t> counter{0};
  return "m" + std::to_string(++counter);
}

// A song file name that carries its content ("<16 hex>-<len>.bin"): key and length to check the bytes
// against, so a damaged file is not restored as the song.
std::optional<std::pair<uint64_t, uint64_t>> key_in_name(std::string_view name) {
  if (name.size() < 22 || name[16] != '-' || !name.ends_with(".bin")) return std::nullopt;
  uint64_t key = 0;
  for (char c : name.substr(0, 16)) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return std::nullopt;
    key = key << 4 | uint64_t(d);
  }
  const std::string_view len_text = name.substr(17, name.size() - 21);
  uint64_t len = 0;
  if (len_text.empty() || len_text.size() > 19) return std::nullopt;
  for (char c : len_text) {
    if (c < '0' || c > '9') return std::nullopt;
    len = len * 10 + uint64_t(c - '0');
  }
  return std::pair{key, len};
}

// Song file names come from a file on disk: only a plain name inside the "audio" folder is read.
bool plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::optional<AudioBytes> read_song_file(const fs::path& file) {
  auto text = read_file_text(file);
  if (!text) return std::nullopt;
  return AudioBytes(text->begin(), text->end());
}

bool status_ok(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

}  // namespace

uint64_t parse_boot_count(std::string_view text) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && ws(text.front())) text.remove_prefix(1);
  while (!text.empty() && ws(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.size() > 10) return 0;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + uint64_t(c - '0');
  }
  return n > 0xFFFFFFFFull ? 0 : n;
}

Json RestoredSession::to_json() const {
  Json j = Json::object();
  j["at"] = at;
  j["fromPrev"] = from_prev;
  j["light"] = light;
  j["missing"] = missing;
  return j;
}

bool Autosave::boot_guard(const fs::path& dir) {
  const uint64_t n = parse_boot_count(read_file_text(dir / "boot.json").value_or(""));
  if (n <= 2) {
    write_boot_count(n + 1);
    return true;
  }
  // Three starts in a row never reported a clean boot: this session may be what crashes the program.
  // The folder name carries the time too, so an earlier set-aside project is never overwritten.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch()).count();
  const fs::path aside = dir / ("crashed-" + std::to_string(::getpid()) + "-" + std::to_string(ms));
  std::error_code ec;
  fs::create_directories(aside, ec);
  for (const char* name : {"project.json", "project.prev.json", "audio"}) {
    std::error_code ignored;
    fs::rename(dir / name, aside / name, ignored);
  }
  fs::create_directories(dir / "audio", ec);
  write_boot_count(0);
  std::lock_guard lock(set_aside_mu_);
  set_aside_ = aside.string();
  return false;
}

std::optional<RestoredSession> Autosave::load() {
  const auto folder = dir();
  if (!folder) return std::nullopt;
  const fs::path project = *folder / "project.json";
  const fs::path prev = prev_path(project);
  if (!status_ok(project) && !status_ok(prev)) return std::nullopt;
  if (!boot_checked_.exchange(true) && !boot_guard(*folder)) return std::nullopt;

  RestoredSession out;
  auto doc = read_project_doc(project);
  if (!doc) {
    doc = read_project_doc(prev);
    if (!doc) return std::nullopt;
    out.from_prev = true;
  }
  out.at = doc->at;

  std::unordered_map<std::string, std::string> ids;  // document id -> id in the store
  std::vector<std::string> missing_doc_ids;
  for (const auto& [id, ref] : doc->audio) {
    std::optional<AudioBytes> bytes;
    if (plain_file_name(ref.f)) bytes = read_song_file(*folder / "audio" / ref.f);
    const uint64_t key = bytes ? content_key(*bytes) : 0;
    if (bytes) {
      if (auto named = key_in_name(ref.f); named && (named->first != key || named->second != bytes->size()))
        bytes.reset();
    }
    if (!bytes) {
      missing_doc_ids.push_back(id);
      continue;
    }
    std::string mime = ref.mime.empty() ? "audio/mpeg" : ref.mime;
    auto data = std::make_shared<const AudioBytes>(std::move(*bytes));
    AudioStoreLock lock(store_);
    if (lock.poisoned()) continue;
    ids[id] = insert_audio(lock.store(), std::move(mime), std::move(data), key);
  }
  for (const std::string& id : list_audio_refs(doc->light)) {
    if (!doc->audio.count(id) &&
        std::find(missing_doc_ids.begin(), missing_doc_ids.end(), id) == missing_doc_ids.end())
      missing_doc_ids.push_back(id);
  }
  for (const std::string& id : missing_doc_ids) {
    const std::string fresh = new_missing_id();
    ids[id] = fresh;
    out.missing.push_back(fresh);
  }
  out.light = rename_audio_refs(doc->light, ids);
  return out;
}

std::optional<std::string> Autosave::load_state() {
  const auto folder = dir();
  if (!folder) return std::nullopt;
  const fs::path state = *folder / "state.json";
  for (const fs::path& file : {state, prev_path(state)}) {
    auto text = read_file_text(file);
    if (!text) continue;
    auto parsed = parse_json(*text);
    if (parsed && parsed->is_object()) return text;
  }
  return std::nullopt;
}

}  // namespace ksrn
