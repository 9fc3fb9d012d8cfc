#pragma once
// RtAudio's error reports and the open streams they reach (defined with the audio layer over RtAudio).
#include <rtaudio/RtAudio.h>

#include <string>

#include "platform/audio_backend.h"

namespace ksrn {

// The error callback given to RtAudio with every stream. Errors always reach the streams; warnings only
// when they end the stream's data: RtAudio's ALSA layer reports a failed read (the interface unplugged
// mid-stream) as a mere warning, and nothing is captured after it. Overruns the layer recovers from,
// probing noise and debug warnings stay quiet.
void on_rtaudio_error(RtAudioError::Type type, const std::string& text);

// Keeps one stream's handler among those reached while it lives.
class StreamErrorSink {
 public:
  explicit StreamErrorSink(StreamErrorCallback on_error);
  ~StreamErrorSink();
  StreamErrorSink(const StreamErrorSink&) = delete;
  StreamErrorSink& operator=(const StreamErrorSink&) = delete;

 private:
  StreamErrorCallback on_error_;
};

}  // namespace ksrn
