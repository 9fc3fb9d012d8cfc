#pragma once
// The autosaved project "project.json" (also the song map of the backup show service):
//   {"at":<ms since 1970>,"audio":{"<id>":{"f":"<key hex16>-<len>.bin","mime":"..."}},"light":"<text>","v":1}
// written compactly with keys in ascending byte order. Reading accepts "at" and "audio" as optional, an
// array [at, audio, light] in place of the object, and an array [f, mime] in place of an AudioRef; a key
// twice in the document or in an AudioRef, a wrong type, or a missing "light" make it invalid. In the audio
// map a repeated id keeps its last entry.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/json_strict.h"

namespace ksrn {

struct AudioRef {
  std::string f;     // song file name inside "audio"
  std::string mime;
};

using AudioRefMap = std::map<std::string, AudioRef>;  // sorted by id bytes: the written order

struct ProjectDoc {
  uint64_t at = 0;
  AudioRefMap audio;
  std::string light;
};

// Song file name: content key as 16 hex digits, "-", length, ".bin".
std::string song_file_name(uint64_t key, uint64_t length);

std::string project_doc_text(const ProjectDoc& doc);
std::optional<ProjectDoc> parse_project_doc(std::string_view text);
std::optional<ProjectDoc> read_project_doc(const std::filesystem::path& path);

// The AudioRef map found at `path` inside a strictly read document (shared with the backup show service).
std::optional<AudioRefMap> read_audio_ref_map(const StrictJson& doc, const Json& value,
                                              const std::vector<std::string>& path);

Json audio_ref_map_json(const AudioRefMap& refs);

// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> read_file_text(const std::filesystem::path& path);

}  // namespace ksrn
