// Any bytes as a song: the header readers, then the analysis that walks every sample they describe.
#include <cstdint>
#include <span>

#include "project/audio_analyze.h"
#include "project/pcm_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> song(data, size);
  (void)ksrn::parse_wav_header(song);
  (void)ksrn::parse_aiff_header(song);
  (void)ksrn::audio_peaks_task(song, 16);
  (void)ksrn::audio_wave_task(song, -0.5, 2.0, 7);
  return 0;
}
