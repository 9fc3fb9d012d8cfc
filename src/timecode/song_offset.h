#pragma once
// How far the sound of a song on an input runs ahead of (or behind) the song position the timecode gives:
// both sides reduced to 8 kHz, turned into onset envelopes (one point per millisecond: how sharply the
// loudness rises), and the recording's envelope slid across the song's, M ms to either side.
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace ksrn {

struct SongOffset {
  double advance_ms = 0;  // positive: the sound is ahead of the song position the timecode gives
  double score = 0;       // best zero-mean correlation, -1..1
  double ratio = 0;       // best over the best at least 26 ms away, or 99
};

// One point per 8 samples at 8 kHz.
std::vector<float> onset_envelope(const std::vector<float>& x8k);

// recording: one channel at `rate` Hz; song: the stored file (WAV or AIFF); song_t: seconds into the song
// at the recording's first sample; reach_ms: the search reach M.
std::variant<SongOffset, std::string> estimate_song_offset(const std::vector<float>& recording, uint32_t rate,
                                                          std::span<const uint8_t> song, double song_t,
                                                          double reach_ms);

}  // namespace ksrn
