#pragma once
#include <memory>

#include "shell/song_output.h"

namespace ksrn {

// The host's song players over GStreamer: the stored bytes decoded and played on the output's ALSA PCM,
// paced by the system's monotonic clock as the transport is. Call on the main thread.
std::unique_ptr<SongOutput> make_gst_song_output();

}  // namespace ksrn
