// The capture callback on its own: buffers of libltc audio in, dated frame messages and stop notices out.
#include "timecode/ltc_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ltc_fixtures.h"
#include "timecode/audio_input.h"
#include "timecode/scope.h"

namespace ksrn {
namespace {

using namespace std::chrono_literals;

constexpr size_t kBuffer = 512;  // frames per buffer
constexpr double kRate = 48000;

TEST(InputSample, EveryFormatBecomesAFloat) {
  struct Case {
    SampleFormat format;
    std::vector<uint8_t> bytes;  // one sample, native byte order
    float expected;
  };
  const auto bytes_of = [](auto v) {
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
  };
  const Case cases[] = {
      {SampleFormat::I8, bytes_of(int8_t{-128}), -1.0f},
      {SampleFormat::I8, bytes_of(int8_t{64}), 0.5f},
      {SampleFormat::U8, bytes_of(uint8_t{255}), 127.0f / 128},
      {SampleFormat::U8, bytes_of(uint8_t{128}), 0.0f},
      {SampleFormat::I16, bytes_of(int16_t{-32768}), -1.0f},
      {SampleFormat::I16, bytes_of(int16_t{16384}), 0.5f},
      {SampleFormat::U16, bytes_of(uint16_t{32768}), 0.0f},
      {SampleFormat::U16, bytes_of(uint16_t{0}), -1.0f},
      {SampleFormat::I32, bytes_of(int32_t{INT32_MIN}), -1.0f},
      {SampleFormat::I32, bytes_of(int32_t{1 << 30}), 0.5f},
      {SampleFormat::F32, bytes_of(0.25f), 0.25f},
      {SampleFormat::F64, bytes_of(0.1), 0.1f},
      {SampleFormat::F64, bytes_of(1e300), INFINITY},
      {SampleFormat::I64, bytes_of(int64_t{1} << 62), 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(input_sample(c.bytes.data(), 0, c.format), c.expected) << sample_format_name(c.format);
    EXPECT_EQ(capture_format_supported(c.format),
              c.format != SampleFormat::I64 && c.format != SampleFormat::U32 && c.format != SampleFormat::U64);
  }
  // An unaligned position inside a byte buffer reads as well as an aligned one.
  std::vector<uint8_t> odd(1 + 3 * sizeof(int16_t));
  const int16_t three[] = {0, -16384, 8192};
  std::memcpy(odd.data() + 1, three, sizeof three);
  EXPECT_EQ(input_sample(odd.data() + 1, 1, SampleFormat::I16), -0.5f);
}

TEST(InputSample, ChannelOfAnInterleavedBufferWithAPartialLastFrame) {
  const float data[] = {1, 2, 3, 4, 5, 6, 7};  // three frames of two channels and half a frame
  InputBuffer b;
  b.data = data;
  b.samples = 7;
  EXPECT_EQ(input_channel(b, 2, 0), (std::vector<float>{1, 3, 5, 7}));
  EXPECT_EQ(input_channel(b, 2, 1), (std::vector<float>{2, 4, 6, 0}));
  EXPECT_EQ(input_channel(b, 2, 2), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(input_channel(b, 0, 0), (std::vector<float>{1, 2, 3, 4, 5, 6, 7}));  // below 1 counts as 1
  b.samples = 0;
  EXPECT_TRUE(input_channel(b, 2, 0).empty());
}

// Feeds a file through a capture as a sound card would: interleaved stereo buffers of 512 frames with the
// LTC on `ltc_channel` and a loud square wave on the other channel.
class CaptureTest : public ::testing::Test {
 protected:
  std::shared_ptr<LtcMsgChannel> channel = std::make_shared<LtcMsgChannel>();
  std::shared_ptr<LtcReaderCells> cells = std::make_shared<LtcReaderCells>();
  MonoTime start = MonoTime{} + 1h;
  MonoTime now = start;

  struct Buffered {
    std::vector<float> interleaved;
    size_t frames = 0;
  };
  static Buffered stereo(const std::vector<float>& mono, size_t ltc_channel) {
    Buffered b;
    b.frames = mono.size();
    b.interleaved.resize(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i) {
      b.interleaved[2 * i + ltc_channel] = mono[i];
      b.interleaved[2 * i + 1 - ltc_channel] = (i / 7) % 2 ? 0.9f : -0.9f;
    }
    return b;
  }
  // Buffer k; `host_delay` none: the capture instant lies after the callback's, so none is trusted.
  void feed(LtcCapture& capture, const Buffered& b, size_t k, std::optional<double> host_delay) {
    now += std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(kBuffer / kRate));
    InputBuffer in;
    in.data = b.interleaved.data() + k * kBuffer * 2;
    in.samples = std::min(kBuffer, b.frames - k * kBuffer) * 2;
    in.format = SampleFormat::F32;
    in.callback_at = now;
    in.capture_at = host_delay ? now - std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(*host_delay))
                               : now + 1ns;
    capture.on_buffer(in, now);
  }
  // What the channel holds now (the deadline lies in the past, so this never waits).
  std::vector<LtcMsg> drain() {
    std::vector<LtcMsg> out;
    LtcMsg m;
    while (channel->receive_until(MonoTime{}, m) == LtcMsgChannel::Received::Message) out.push_back(m);
    return out;
  }
};

TEST_F(CaptureTest, DatesEveryFrameOfTheSelectedChannelToItsSample) {
  const WavAudio audio = test::load_ltc_wav("clean25.wav");
  const auto listing = test::load_listing("clean25.txt");
  for (const size_t ltc_channel : {size_t{0}, size_t{1}}) {
    for (const std::optional<double> delay : {std::optional<double>(), std::optional<double>(0.02)}) {
      channel = std::make_shared<LtcMsgChannel>();  // a capture closes its channel when it goes
      LtcCapture capture(channel, cells, start, 2, ltc_channel, static_cast<float>(kRate));
      const Buffered b = stereo(audio.samples, ltc_channel);
      std::vector<LtcMsg> got;
      for (size_t k = 0; k * kBuffer < b.frames; ++k) {
        const uint64_t s0 = k * kBuffer;
        feed(capture, b, k, delay);
        for (const LtcMsg& m : drain()) {
          ASSERT_FALSE(m.stopped);
          const double pos = static_cast<double>(m.sample_index - s0);
          const double expected_age = delay ? *delay - pos / kRate : (kBuffer - pos) / kRate;
          EXPECT_NEAR(m.age_s, std::max(expected_age, 0.0), 1e-9);
          EXPECT_EQ(m.sent_at, now);
          got.push_back(m);
        }
      }
      // Every frame arrives in order, the first one (heard while the period is learned) included.
      ASSERT_EQ(got.size(), listing.size()) << ltc_channel;
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(test::frame_label(got[i].frame()), listing[i].label);
        EXPECT_NEAR(static_cast<double>(got[i].sample_index), static_cast<double>(listing[i].end_sample), 2);
      }
      EXPECT_NEAR(cells->input_level.load(), 0.71f, 0.1f);  // the envelope of the -3 dBFS signal
      EXPECT_EQ(cells->last_callback_us.load(),
                static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - start).count()));
    }
  }
}

TEST_F(CaptureTest, OneStopNoticeAfterThreeQuietBitPeriods) {
  const WavAudio audio = test::load_ltc_wav("clean25.wav");
  const auto listing = test::load_listing("clean25.txt");
  // One second of timecode, then silence; buffers of one sample so the stop is seen on its sample.
  const size_t cut = listing[25].end_sample + 1;
  std::vector<float> mono(audio.samples.begin(), audio.samples.begin() + static_cast<long>(cut));
  mono.resize(cut + 4800, 0.0f);
  LtcCapture capture(channel, cells, start, 1, 0, static_cast<float>(kRate));
  std::vector<LtcMsg> got;
  uint64_t stop_at = 0;
  for (size_t i = 0; i < mono.size(); ++i) {
    InputBuffer in;
    in.data = &mono[i];
    in.samples = 1;
    in.callback_at = now;
    in.capture_at = now + 1ns;
    capture.on_buffer(in, now);
    for (const LtcMsg& m : drain()) {
      if (m.stopped) stop_at = i;
      got.push_back(m);
    }
  }
  ASSERT_GE(got.size(), 2u);
  const LtcMsg& stop = got.back();
  ASSERT_TRUE(stop.stopped);
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const LtcMsg& m) { return m.stopped; }), 1);
  // The stop repeats the last frame; it comes 72 samples (three 24-sample bits) after the last edge.
  const LtcMsg& last = got[got.size() - 2];
  EXPECT_EQ(test::frame_label(stop.frame()), test::frame_label(last.frame()));
  EXPECT_EQ(stop.sample_index, last.sample_index);
  EXPECT_NEAR(static_cast<double>(stop_at), capture.decoder().last_transition + 72, 1.5);
}

TEST_F(CaptureTest, TheStopIsDatedToItsSampleWhateverTheBufferSize) {
  // Timecode, a pause, timecode again, then silence: two stops, each dated by its place in its buffer.
  const WavAudio audio = test::load_ltc_wav("clean25.wav");
  const auto listing = test::load_listing("clean25.txt");
  std::vector<float> mono(audio.samples.begin(), audio.samples.begin() + static_cast<long>(listing[30].end_sample));
  mono.resize(mono.size() + 9600, 0.0f);
  mono.insert(mono.end(), audio.samples.begin() + static_cast<long>(listing[40].end_sample), audio.samples.end());
  mono.resize(mono.size() + 9600, 0.0f);
  std::vector<std::vector<double>> stops_by_size;
  for (const size_t size : {size_t{1}, size_t{100}, size_t{512}, size_t{4096}}) {
    SCOPED_TRACE(size);
    channel = std::make_shared<LtcMsgChannel>();
    LtcCapture capture(channel, cells, start, 1, 0, static_cast<float>(kRate));
    std::vector<double> stops;  // the sample each stop was seen on
    size_t frames = 0;
    for (size_t at = 0; at < mono.size(); at += size) {
      const size_t n = std::min(size, mono.size() - at);
      InputBuffer in;
      in.data = &mono[at];
      in.samples = n;
      in.callback_at = now;
      in.capture_at = now + 1ns;  // no host delay: the age counts from the buffer's end
      capture.on_buffer(in, now);
      for (const LtcMsg& m : drain()) {
        if (m.stopped)
          stops.push_back(std::round(static_cast<double>(at + n) - m.age_s * kRate));
        else
          ++frames;
      }
    }
    EXPECT_GT(frames, 50u);
    ASSERT_EQ(stops.size(), 2u);
    stops_by_size.push_back(stops);
  }
  for (const auto& stops : stops_by_size) EXPECT_EQ(stops, stops_by_size.front());
}

TEST_F(CaptureTest, AMissingChannelFeedsSilence) {
  const WavAudio audio = test::load_ltc_wav("clean25.wav");
  LtcCapture capture(channel, cells, start, 2, 2, static_cast<float>(kRate));
  const Buffered b = stereo(audio.samples, 0);
  for (size_t k = 0; k * kBuffer < b.frames; ++k) feed(capture, b, k, std::nullopt);
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(cells->input_level.load(), 0.0f);
  EXPECT_EQ(capture.decoder().polarity, 0);
}

TEST_F(CaptureTest, AStalledReaderLosesTheNewestFramesButHearsTheStop) {
  // Well over 256 frames without a receive: 30 s of timecode made from the 4 s file, label by label.
  const WavAudio audio = test::load_ltc_wav("clean25.wav");
  const auto listing = test::load_listing("clean25.txt");
  const size_t first = listing[0].end_sample, last = listing.back().end_sample;
  std::vector<float> mono;
  while (mono.size() < 30 * 48000)
    mono.insert(mono.end(), audio.samples.begin() + static_cast<long>(first),
                audio.samples.begin() + static_cast<long>(last));
  mono.resize(mono.size() + 4800, 0.0f);
  LtcCapture capture(channel, cells, start, 1, 0, static_cast<float>(kRate));
  for (size_t k = 0; k * kBuffer < mono.size(); ++k) {
    now += 10ms;
    InputBuffer in;
    in.data = mono.data() + k * kBuffer;
    in.samples = std::min(kBuffer, mono.size() - k * kBuffer);
    in.callback_at = now;
    in.capture_at = now + 1ns;
    capture.on_buffer(in, now);
  }
  const auto got = drain();
  ASSERT_EQ(got.size(), LtcMsgChannel::kCapacity + 1);
  EXPECT_TRUE(got.back().stopped);
  EXPECT_TRUE(std::none_of(got.begin(), got.end() - 1, [](const LtcMsg& m) { return m.stopped; }));
  EXPECT_GT(channel->dropped(), 400u);  // about 750 frames were decoded
  // The oldest frames were kept: they follow one another.
  for (size_t i = 1; i < 50; ++i) EXPECT_EQ(got[i].sample_index - got[i - 1].sample_index, 1920u) << i;
}

TEST_F(CaptureTest, FeedsThePreviewOnlyWhileItIsOn) {
  const WavAudio audio = test::load_ltc_wav("clean25.wav");
  const Buffered b = stereo(audio.samples, 1);
  for (const bool on : {false, true}) {
    reset_scope();
    SCOPE_CAPTURE = on;
    channel = std::make_shared<LtcMsgChannel>();
    LtcCapture capture(channel, cells, start, 2, 1, static_cast<float>(kRate));
    for (size_t k = 0; k < 100; ++k) feed(capture, b, k, std::nullopt);
    scope_analyse("LTC", now);
    const ScopeState s = scope_state();
    EXPECT_EQ(s.ok, on);
    EXPECT_EQ(s.looks_ltc, on);
    if (on) {
      // The preview heard the LTC channel, not the square wave beside it.
      EXPECT_NEAR(s.level, 0.71f, 0.05f);
      EXPECT_EQ(s.tc->substr(0, 8), "00:59:59");  // about a second into the file
    }
  }
  reset_scope();
}

}  // namespace
}  // namespace ksrn
