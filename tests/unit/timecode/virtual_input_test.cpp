// The virtual input devices the LTC tests play through: bad files are refused, streams opened at different
// moments on one device hear one playhead, and each buffer carries the instant it was heard.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>

#include "ltc_fixtures.h"
#include "platform/audio_backend.h"
#include "timecode/device_list.h"
#include "support/temp_dir.h"

namespace ksrn {
namespace {

using namespace std::chrono_literals;

// A 16-bit stereo WAV header whose frame size (block align) is `align`, with `data` bytes of samples.
std::string wav_header(uint16_t align, uint32_t data) {
  std::string h = "RIFF____WAVEfmt ";
  const auto put = [&h](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) h.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  put(16, 4), put(1, 2), put(2, 2), put(48000, 4), put(48000u * align, 4), put(align, 2), put(16, 2);
  h += "data";
  put(data, 4);
  return h + std::string(data, '\x11');
}

TEST(VirtualInputs, FilesThatAreNoPcmAudioGiveNoDevice) {
  const test::TempDir dir;
  const std::string description =
      "Missing=/nonexistent/ksrn.wav;Empty=" + dir.file("empty.wav", "") +
      ";Text=" + dir.file("text.wav", "not a wav file at all") +
      ";Truncated=" + dir.file("truncated.wav", wav_header(4, 64).substr(0, 30)) +
      ";Narrow=" + dir.file("narrow.wav", wav_header(1, 63)) +  // one byte per stereo 16-bit frame
      ";no equals sign;Ok=" + test::ltc_fixture("clean25.wav");
  const auto backend = make_virtual_audio_backend(description);
  const auto devices = backend->devices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].name, "Ok");
  EXPECT_EQ(backend->default_input_name(), "Ok");
  EXPECT_FALSE(make_virtual_audio_backend("")->default_input_name());
}

TEST(VirtualOutputs, ListedUnderTheirNamesAndOnlyThoseReachAlsa) {
  const auto backend = make_virtual_audio_backend("Ok=" + test::ltc_fixture("clean25.wav"), "Stage=stage;Booth=booth;odd");
  const auto lists = list_audio_devices(*backend);
  ASSERT_EQ(lists.outputs.size(), 2u);
  EXPECT_EQ(lists.outputs[0].name, "Stage");
  EXPECT_TRUE(lists.outputs[0].is_default);
  EXPECT_EQ(lists.outputs[1].name, "Booth");
  ASSERT_EQ(lists.inputs.size(), 1u);
  EXPECT_EQ(lists.inputs[0].name, "Ok");
  EXPECT_EQ(backend->output_pcm("Booth"), "booth");
  for (const char* other : {"booth", "Ok", "file:'/tmp/x'", ""}) EXPECT_FALSE(backend->output_pcm(other)) << other;
}

// 3 s of a stereo ramp that counts the frames: unlike LTC, whose buffers repeat, no buffer of the first 1.3 s
// holds the samples of another, so a buffer is found by its samples alone.
std::string ramp_wav(const test::TempDir& dir) {
  constexpr uint32_t kFrames = 3 * 48000;
  std::string wav = wav_header(4, kFrames * 4);
  wav.resize(wav.size() - kFrames * 4);  // the header only: the samples follow
  for (uint32_t i = 0; i < kFrames; ++i)
    for (int channel = 0; channel < 2; ++channel) wav += std::string{static_cast<char>(i & 0xff), static_cast<char>((i >> 8) & 0xff)};
  return dir.file("ramp.wav", wav);
}

// A started stream on `device` delivering to `on_data`.
std::unique_ptr<AudioStream> start_stream(AudioBackend& backend, const AudioDevice& device, InputCallback on_data) {
  auto opened = backend.open_input(device, *device.default_input, std::move(on_data), {});
  auto stream = std::move(std::get<std::unique_ptr<AudioStream>>(opened));
  EXPECT_FALSE(stream->start());
  return stream;
}

// Waits on what was delivered, not on time alone: a starved thread delivers late.
template <typename Done>
void wait_for(Done done) {
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
}

TEST(VirtualInputs, StreamsOnOneDeviceShareItsPlayhead) {
  const test::TempDir dir;
  const auto backend = make_virtual_audio_backend("Ramp=" + ramp_wav(dir));
  const AudioDevice device = backend->devices().at(0);
  struct Heard {
    std::mutex mu;
    std::vector<std::vector<float>> buffers;
    std::vector<MonoTime> at;
  };
  Heard a, b;
  const auto listen = [&](Heard& h) {
    return start_stream(*backend, device, [&h](const InputBuffer& in) {
      const auto* x = static_cast<const float*>(in.data);
      std::lock_guard lock(h.mu);
      h.buffers.emplace_back(x, x + in.samples);
      h.at.push_back(in.callback_at);
    });
  };
  auto first = listen(a);
  std::this_thread::sleep_for(300ms);
  auto second = listen(b);
  wait_for([&] {
    std::lock_guard lock(b.mu);
    return b.buffers.size() >= 8;
  });
  second.reset();
  wait_for([&] {
    std::scoped_lock lock(a.mu, b.mu);
    return !a.at.empty() && a.at.back() >= b.at.back();
  });
  first.reset();
  ASSERT_GE(b.buffers.size(), 8u);
  // The second stream joined where the device stood, not at the start of the file, on the same buffers.
  const auto same = std::find(a.buffers.begin(), a.buffers.end(), b.buffers[0]);
  ASSERT_NE(same, a.buffers.end());
  const size_t k = static_cast<size_t>(same - a.buffers.begin());
  EXPECT_GE(k, 20u);  // about 0.3 s of 512-frame buffers at 48 kHz: 28
  for (size_t i = 0; i < b.buffers.size() && k + i < a.buffers.size(); ++i) {
    EXPECT_EQ(b.buffers[i], a.buffers[k + i]) << i;
    // Delivered together: within a few frames of timecode (a loaded machine delays one callback a little),
    // far from the 300 ms a stream of its own would lag.
    EXPECT_LT(std::chrono::abs(b.at[i] - a.at[k + i]), 120ms) << i;
  }
}

// The readers date what they hear from the capture stamp: a callback run late must not make its sound look
// younger. One callback is held 60 ms; every stamp still lies the buffer's own frames after the first one's.
TEST(VirtualInputs, EachBufferIsStampedWhenItsFirstFrameWasHeard) {
  const test::TempDir dir;
  const auto backend = make_virtual_audio_backend("Ramp=" + ramp_wav(dir));
  const AudioDevice device = backend->devices().at(0);
  struct Buffer {
    uint32_t first_frame;  // the ramp's count, modulo 2^16
    size_t frames;
    MonoTime capture_at, callback_at;
  };
  std::mutex mu;
  std::vector<Buffer> heard;
  auto stream = start_stream(*backend, device, [&](const InputBuffer& in) {
    const auto* x = static_cast<const float*>(in.data);
    const auto count = static_cast<uint32_t>(std::lround(x[0] * 32768.0f)) & 0xffff;
    size_t n;
    {
      std::lock_guard lock(mu);
      heard.push_back({count, in.samples / 2, in.capture_at, in.callback_at});
      n = heard.size();
    }
    if (n == 3) std::this_thread::sleep_for(60ms);
  });
  wait_for([&] {
    std::lock_guard lock(mu);
    return heard.size() >= 12;
  });
  stream.reset();
  ASSERT_GE(heard.size(), 12u);
  for (const Buffer& b : heard) {
    const double frames = static_cast<double>((b.first_frame - heard[0].first_frame) & 0xffff);
    const double stamped = std::chrono::duration<double>(b.capture_at - heard[0].capture_at).count();
    EXPECT_NEAR(stamped, frames / 48000, 1e-6) << "buffer at frame " << b.first_frame;
    // Heard whole before its callback.
    EXPECT_GE(b.callback_at - b.capture_at, std::chrono::duration<double>(static_cast<double>(b.frames) / 48000));
  }
}

}  // namespace
}  // namespace ksrn
