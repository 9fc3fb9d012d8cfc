#pragma once
// RtAudio's error reports and the open streams they reach (defined with the audio layer over RtAudio).
#include <rtaudio/RtAudio.h>

#include <cstddef>
#include <optional>
#include <string>

#include "platform/audio_backend.h"

namespace ksrn {

// Keeps one stream's handler while the stream lives, behind an error callback of its own to give RtAudio
// with that stream. Errors always reach the handler; warnings only when they end the stream's data: RtAudio's
// ALSA layer reports a failed read (the interface unplugged mid-stream) as a mere warning, and nothing is
// captured after it. Overruns the layer recovers from, probing noise and debug warnings stay quiet.
class StreamErrorSink {
 public:
  explicit StreamErrorSink(StreamErrorCallback on_error);
  ~StreamErrorSink();
  StreamErrorSink(const StreamErrorSink&) = delete;
  StreamErrorSink& operator=(const StreamErrorSink&) = delete;

  // This stream's callback; none when so many streams are open that none is left (the stream is not opened).
  RtAudioErrorCallback callback() const;

 private:
  StreamErrorCallback on_error_;
  std::optional<size_t> slot_;
};

}  // namespace ksrn
