#include "project/audio_analyze.h"

#include <gtest/gtest.h>

#include "wav_builder.h"

namespace ksrn {
namespace {

using namespace test;

Bytes wav16(const Bytes& data, uint16_t channels = 1, uint32_t rate = 8000) {
  return riff({le_chunk("fmt ", fmt_body(1, channels, rate, 16)), le_chunk("data", data)});
}

Bytes square16(uint32_t frames) {
  Bytes d;
  for (uint32_t i = 0; i < frames; ++i) put_le(d, (i / 4) % 2 ? 0x8000 : 0x7FFF, 2);
  return d;
}

TEST(AudioPeaks, BucketCountIsClamped) {
  const Bytes song = wav16(Bytes(2000, 0));
  const struct {
    std::optional<uint32_t> asked;
    size_t got;
  } cases[] = {{0, 16}, {5, 16}, {16, 16}, {17, 17}, {1'000'000, 20000}, {std::nullopt, 1600}};
  for (const auto& c : cases) {
    auto r = audio_peaks_task(song, c.asked);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["peaks"].size(), c.got) << c.asked.value_or(0);
  }
}

TEST(AudioPeaks, HalfScaleSineAndSquareAndSilence) {
  auto sine = audio_peaks_task(wav16(sine16(48000, 0.5, 48000, 2), 2, 48000), 100);
  ASSERT_TRUE(sine);
  EXPECT_EQ(sine->dump().substr(0, 36), R"({"duration":1.0,"peaks":[0.5,0.5,0.5)");
  for (const auto& p : (*sine)["peaks"]) EXPECT_NEAR(p.get<double>(), 0.5, 0.001);
  EXPECT_EQ((*sine)["sampleRate"], 48000);
  EXPECT_EQ((*sine)["channels"], 2);

  auto square = audio_peaks_task(wav16(square16(8000)), 16);
  for (const auto& p : (*square)["peaks"]) EXPECT_EQ(p.get<double>(), 1.0);
  auto silence = audio_peaks_task(wav16(Bytes(1600, 0)), 16);
  for (const auto& p : (*silence)["peaks"]) EXPECT_EQ(p.get<double>(), 0.0);
}

TEST(AudioPeaks, RoundsToThreeDecimals) {
  Bytes d;
  put_le(d, uint16_t(int16_t(std::lround(0.12345 * 32768))), 2);
  put_le(d, uint16_t(int16_t(std::lround(0.9996 * 32768))), 2);
  auto r = audio_peaks_task(wav16(d), 16);
  ASSERT_TRUE(r);
  // Two frames over 16 buckets: bucket i reads frame i*2/16.
  EXPECT_EQ((*r)["peaks"][0].dump(), "0.123");
  EXPECT_EQ((*r)["peaks"][15].dump(), "1.0");
}

TEST(AudioPeaks, DataShorterThanAFrameAndUnreadableSongs) {
  auto r = audio_peaks_task(wav16(Bytes(1, 0), 2), 16);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["duration"], 0.0);
  EXPECT_EQ((*r)["peaks"].size(), 16u);
  const Bytes mp3{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0, 0xFF, 0xFB, 0x90, 0x44};
  EXPECT_EQ(audio_peaks_task(mp3, 16), std::nullopt);
  EXPECT_TRUE(audio_wave_task(mp3, 0, 1, 10).empty());
  // A block align smaller than one sample per channel cannot be read.
  const Bytes narrow = riff({le_chunk("fmt ", fmt_body(1, 2, 8000, 16, 2)), le_chunk("data", Bytes(16, 0))});
  EXPECT_EQ(audio_peaks_task(narrow, 16), std::nullopt);
  EXPECT_TRUE(audio_wave_task(narrow, 0, 1, 4).empty());
}

TEST(AudioWave, Columns) {
  const Bytes square = wav16(square16(8000));  // 1 s at 8 kHz
  auto full = audio_wave_task(square, 0, 1, 10);
  ASSERT_EQ(full.size(), 30u);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(int8_t(full[i * 3]), -127);
    EXPECT_EQ(int8_t(full[i * 3 + 1]), 127);
    EXPECT_EQ(full[i * 3 + 2], 255);
  }
  auto sine = audio_wave_task(wav16(sine16(8000, 0.5, 8000, 1, 100)), 0, 1, 4);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(int8_t(sine[i * 3]), -64, 1);
    EXPECT_NEAR(int8_t(sine[i * 3 + 1]), 64, 1);
    EXPECT_NEAR(sine[i * 3 + 2], 90, 1);
  }
  EXPECT_EQ(audio_wave_task(square, 0, 1, 0).size(), 3u);
  EXPECT_EQ(audio_wave_task(square, 1, 1, 5), Bytes(15, 0));
  EXPECT_EQ(audio_wave_task(square, 2, 1, 5), Bytes(15, 0));
  // Columns wholly before 0 s or after the end stay zero; the one inside the song does not.
  auto edges = audio_wave_task(square, -2, 3, 5);
  EXPECT_EQ(Bytes(edges.begin(), edges.begin() + 6), Bytes(6, 0));
  EXPECT_NE(edges[2 * 3 + 2], 0);
  EXPECT_EQ(Bytes(edges.begin() + 9, edges.end()), Bytes(6, 0));
}

// The widest WAV there is (65,535 channels of 8 bits at 1 Hz, two frames, every sample at +0.5) drawn into
// two million columns: each column reads a frame, so the work is columns times the channels it averages.
TEST(AudioWave, ManyChannelsInManyColumnsStayBounded) {
  constexpr uint16_t kChannels = 65535;
  const Bytes data(2 * kChannels, 192);
  const Bytes wav = riff({le_chunk("fmt ", fmt_body(1, kChannels, 1, 8)), le_chunk("data", data)});
  const auto wave = audio_wave_task(wav, 0, 2, 2'000'000);
  ASSERT_EQ(wave.size(), 6'000'000u);
  // Columns ending before the first frame's end stay zero; the second second's columns all read frame 1.
  EXPECT_EQ(wave[2], 0);
  for (size_t col : {size_t(1'000'000), size_t(1'999'999)}) {
    EXPECT_EQ(int8_t(wave[col * 3]), 64);
    EXPECT_EQ(int8_t(wave[col * 3 + 1]), 64);
    EXPECT_EQ(wave[col * 3 + 2], 128);
  }
}

}  // namespace
}  // namespace ksrn
