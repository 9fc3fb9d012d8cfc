/*
 * Converts a ProjectDoc to compact JSON text and back. Reading runs from file text through the
 * strict parser to a check of each field used, and the first mismatch gives nullopt, so a caller
 * gets a complete document or nothing. A parsed object holds one value per key, so repeats are
 * looked up in the StrictJson by path; that is why a path travels beside the value down to each
 * AudioRef.
 */
#include "project/project_doc.h"

#include <limits>

#include "project/audio_store.h"
#include "util/file_read.h"

namespace ksrn {

// Key 0x10 with length 300 gives "0000000000000010-300.bin".
std::string song_file_name(uint64_t key, uint64_t length) { return hex16(key) + "-" + std::to_string(length) + ".bin"; }

Json audio_ref_map_json(const AudioRefMap& refs) {
  Json audio = Json::object();
  for (const auto& [id, ref] : refs) audio[id] = Json{{"f", ref.f}, {"mime", ref.mime}};
  return audio;
}

std::string project_doc_text(const ProjectDoc& doc) {
  Json j = Json::object();
  j["at"] = doc.at;
  j["audio"] = audio_ref_map_json(doc.audio);
  j["light"] = doc.light;
  // parse_project_doc does not look at "v": any value, or none, loads.
  j["v"] = 1;
  return j.dump();
}

namespace {

// `path` must lead to `v`, or the duplicate check looks at another object. A missing mime reads as
// "", in both forms; unknown keys are ignored.
std::optional<AudioRef> read_audio_ref(const StrictJson& doc, const Json& v, const std::vector<std::string>& path) {
  if (v.is_array()) {
    if (v.size() < 1 || v.size() > 2 || !v[0].is_string() || (v.size() == 2 && !v[1].is_string())) return std::nullopt;
    return AudioRef{v[0].get<std::string>(), v.size() == 2 ? v[1].get<std::string>() : ""};
  }
  if (!v.is_object() || doc.duplicate_at(path)) return std::nullopt;
  auto f = v.find("f");
  if (f == v.end() || !f->is_string()) return std::nullopt;
  AudioRef ref{f->get<std::string>(), ""};
  if (auto m = v.find("mime"); m != v.end()) {
    if (!m->is_string()) return std::nullopt;
    ref.mime = m->get<std::string>();
  }
  return ref;
}

}  // namespace

std::optional<AudioRefMap> read_audio_ref_map(const StrictJson& doc, const Json& value,
                                              const std::vector<std::string>& path) {
  if (!value.is_object()) return std::nullopt;
  AudioRefMap out;
  for (const auto& [id, v] : value.items()) {
    // A fresh copy for each entry, so ids of earlier entries do not pile up in the path.
    auto sub = path;
    sub.push_back(id);
    auto ref = read_audio_ref(doc, v, sub);
    if (!ref) return std::nullopt;
    out[id] = std::move(*ref);
  }
  return out;
}

std::optional<ProjectDoc> parse_project_doc(std::string_view text) {
  auto doc = parse_json_strict(text);
  if (!doc) return std::nullopt;
  const Json& v = doc->value;
  ProjectDoc out;
  const Json *at = nullptr, *audio = nullptr, *light = nullptr;
  std::vector<std::string> audio_path;
  if (v.is_array()) {
    if (v.size() != 3) return std::nullopt;
    at = &v[0];
    audio = &v[1];
    light = &v[2];
    // The path follows the form read: entry "a" is at {"1", "a"} here, but at {"audio", "a"} in
    // the object form.
    audio_path = {"1"};
  } else if (v.is_object()) {
    if (doc->duplicate_at({})) return std::nullopt;
    auto find = [&](const char* key) -> const Json* {
      auto it = v.find(key);
      return it == v.end() ? nullptr : &*it;
    };
    at = find("at");
    audio = find("audio");
    light = find("light");
    audio_path = {"audio"};
  } else {
    return std::nullopt;
  }
  if (!light || !light->is_string()) return std::nullopt;
  out.light = light->get<std::string>();
  // An absent "at" stays 0 and an absent "audio" stays empty, but an explicit null fails the type
  // checks.
  if (at) {
    // A non-negative number passes whether held as signed or unsigned; -1 and 1.5 are refused.
    if (!at->is_number_unsigned() && !(at->is_number_integer() && at->get<int64_t>() >= 0)) return std::nullopt;
    out.at = at->get<uint64_t>();
  }
  if (audio) {
    auto refs = read_audio_ref_map(*doc, *audio, audio_path);
    if (!refs) return std::nullopt;
    out.audio = std::move(*refs);
  }
  return out;
}

std::optional<std::string> read_file_text(const std::filesystem::path& path) {
  FileRead r = read_regular_file(path.string(), std::numeric_limits<size_t>::max() - 1);
  if (!r.ok) return std::nullopt;
  return std::move(r.data);
}

std::optional<ProjectDoc> read_project_doc(const std::filesystem::path& path) {
  auto text = read_file_text(path);
  if (!text) return std::nullopt;
  return parse_project_doc(*text);
}

}  // namespace ksrn
