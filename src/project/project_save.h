#pragma once
// Project file save: the front end's document with each valid placeholder replaced by a data URL of the
// song ("data:<mime>;base64,<...>") or by null when the song is not in the store. Written beside the
// target under a temporary name, fsynced, measured, renamed over the target and measured again. When the
// rename fails the target is written directly, and the temporary file (a complete copy of the project) is
// kept until that direct write is verified, so no failure leaves the user without a good copy.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "project/audio_store.h"
#include "project/uploads.h"

namespace ksrn {

struct SnapshotSong {
  std::string mime;
  AudioData data;
};
using AudioSnapshot = std::unordered_map<std::string, SnapshotSong>;

// References to the songs the document names, taken under the store's lock; nullopt when poisoned.
std::optional<AudioSnapshot> take_audio_snapshot(std::string_view document, SharedAudioStore& shared = audio_store());

struct SaveResult {
  uint64_t bytes = 0;
  std::vector<std::string> missing;  // one per placeholder written as null, in document order
};

Outcome<SaveResult> save_project_task(const std::string& path, std::string_view document, const AudioSnapshot& snapshot);

}  // namespace ksrn
