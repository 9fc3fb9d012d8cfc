/*
 * Picks the audio layer the process uses: a test's own backend if one is installed, else one built
 * on first use and kept until exit.
 */
#include "platform/audio_backend.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace ksrn {

const char* sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return "I8";
    case SampleFormat::I16: return "I16";
    case SampleFormat::I32: return "I32";
    case SampleFormat::I64: return "I64";
    case SampleFormat::U8: return "U8";
    case SampleFormat::U16: return "U16";
    case SampleFormat::U32: return "U32";
    case SampleFormat::U64: return "U64";
    case SampleFormat::F32: return "F32";
    case SampleFormat::F64: return "F64";
  }
  return "?";
}

namespace {
std::atomic<AudioBackend*> test_backend{nullptr};
}

// Only the pointer is stored: the caller keeps ownership and must keep the backend alive while it
// is installed.
void set_audio_backend_for_tests(AudioBackend* backend) { test_backend.store(backend); }

AudioBackend& audio_backend() {
  if (AudioBackend* b = test_backend.load()) return *b;
  // The environment is read once, on the first call that finds no test backend; later changes to
  // it have no effect.
  static const std::unique_ptr<AudioBackend> backend = [] {
    const char* inputs = std::getenv("KSRN_TEST_AUDIO_INPUTS");
    const char* outputs = std::getenv("KSRN_TEST_AUDIO_OUTPUTS");
    // A variable set to an empty string counts as unset.
    if ((inputs && *inputs) || (outputs && *outputs))
      return make_virtual_audio_backend(inputs ? inputs : "", outputs ? outputs : "");
    return make_rtaudio_backend();
  }();
  return *backend;
}

}  // namespace ksrn
