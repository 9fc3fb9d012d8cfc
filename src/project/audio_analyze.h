#pragma once
// What the timeline draws of a WAV/RF64/AIFF/AIFC song: peaks across the whole song and min/max/RMS
// columns for any time range. A bucket or column longer than 8191 frames visits only every
// (length / 4096)-th frame, so each costs at most about 8191 frame reads whatever the song's length.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "util/json.h"

namespace ksrn {

// {"duration","peaks","sampleRate","channels"}, or nullopt when the song is not readable PCM.
// peaks: 0..16 give 16 values, at most 20000; nullopt means 1600.
std::optional<Json> audio_peaks_task(std::span<const uint8_t> song, std::optional<uint32_t> peaks);

// Three bytes per column (min as signed byte x127, max likewise, RMS as unsigned byte x255); empty when
// the song is not readable PCM; all zero when t0 >= t1. cols 0 counts as 1, at most 2,000,000.
std::vector<uint8_t> audio_wave_task(std::span<const uint8_t> song, double t0, double t1, uint32_t cols);

}  // namespace ksrn
