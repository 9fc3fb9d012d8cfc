#pragma once
// Project file load: every JSON string of the file that is an embedded song (at least 2048 bytes, no
// backslash, "data:<header>;base64,<base64>") is decoded into the audio store and replaced by its
// placeholder; everything else is kept byte for byte. The text is scanned for strings, never parsed.
// Songs are collected in a private store ("t" ids) first, so decoding runs without the process-wide lock;
// only the final move into the store takes it. The load does not wait for a new song's content key, and a
// song the store already holds is recognised as it is decoded rather than held twice.
//
// A file is read in blocks and its songs are decoded from them straight into their buffers: the load holds
// the songs and the kept text, never the whole file nor a copy of a song's Base64.
#include <string>
#include <string_view>
#include <vector>

#include "project/audio_store.h"
#include "project/uploads.h"

namespace ksrn {

inline constexpr size_t kMinEmbeddedSong = 2048;

// The file text cut into kept text and the songs found in it.
struct ScannedProject {
  struct Piece {
    std::string text;  // kept as is
    std::string song;  // temporary id of a song that follows the text ("" for none)
  };
  AudioStore songs{'t'};
  std::vector<Piece> pieces;
};

// Pure: the scan of a whole text.
ScannedProject scan_project_text(std::string_view text);

// Moves the songs into the store and writes the text with placeholders of the store's ids. Only the
// placeholders this load created are renamed; one already in the file is kept as it was.
Outcome<std::string> adopt_scanned_project(ScannedProject scanned, SharedAudioStore& shared = audio_store());

// Reads the file (valid UTF-8 throughout) and does both steps: the text for the front end, or the error text.
Outcome<std::string> load_project_file(const std::string& path, SharedAudioStore& shared = audio_store());

}  // namespace ksrn
