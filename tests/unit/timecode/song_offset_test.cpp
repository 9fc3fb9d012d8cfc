/*
 * Builds a synthetic song in memory, cuts a recording out of it at a known distance from where the
 * timecode claims to be, and checks that the estimator recovers that distance. The same samples
 * serve twice: as floats for the recording and as WAV bytes for the song file. Further tests cover
 * input that cannot be compared and the onset envelope on its own.
 */
#include "timecode/song_offset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace ksrn {
namespace {

// A song of irregular clicks (so every lag but the true one correlates poorly), as 16-bit stereo WAV.
struct Song {
  uint32_t rate = 8000;
  std::vector<float> mono;
  std::vector<uint8_t> wav;
};

// Each click lasts 10 ms, flips sign every sample and decays with a 1 ms time constant. Clicks
// start 50 ms to just under 300 ms apart, the first at 0.1 s, so a shorter song is pure silence.
Song make_song(double seconds, uint32_t rate) {
  Song s;
  s.rate = rate;
  s.mono.assign(static_cast<size_t>(seconds * rate), 0.0f);
  // A fixed seed gives the same song on every run.
  uint32_t seed = 7;
  size_t at = rate / 10;
  while (at < s.mono.size()) {
    for (size_t k = 0; k < rate / 100 && at + k < s.mono.size(); ++k)
      s.mono[at + k] = 0.8f * std::exp(-static_cast<float>(k) / (rate / 1000.0f)) * ((k % 2) ? 1.0f : -1.0f);
    // Unsigned overflow wraps by definition. The shift by 8 below skips the low bits, which repeat
    // quickly in this kind of generator.
    seed = seed * 1664525u + 1013904223u;
    at += rate / 20 + (seed >> 8) % (rate / 4);
  }
  // Appends the low n bytes of v, least significant first, as WAV requires.
  auto put = [&s](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s.wav.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // Four bytes per frame: two channels of 16 bits.
  const uint32_t data = static_cast<uint32_t>(s.mono.size() * 4);
  s.wav.insert(s.wav.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of format chunk, 8 of data header,
  // then the samples.
  put(36 + data, 4);
  s.wav.insert(s.wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(16, 4), put(1, 2), put(2, 2), put(rate, 4), put(rate * 4, 4), put(4, 2), put(16, 2);
  s.wav.insert(s.wav.end(), {'d', 'a', 't', 'a'});
  put(data, 4);
  for (float x : s.mono) {
    const auto v = static_cast<uint16_t>(static_cast<int16_t>(std::lround(x * 32767)));
    put(v, 2), put(v, 2);
  }
  return s;
}

// Does no bounds check: from + seconds must lie within the song.
std::vector<float> slice(const Song& s, double from, double seconds) {
  const size_t a = static_cast<size_t>(from * s.rate);
  return {s.mono.begin() + a, s.mono.begin() + a + static_cast<size_t>(seconds * s.rate)};
}

TEST(SongOffset, FindsHowFarTheSoundLeadsOrTrails) {
  for (uint32_t rate : {8000u, 44100u}) {
    const Song song = make_song(12, rate);
    struct Case {
      double shift_ms;
      double advance;
    };
    // A positive advance means the sound is ahead of the timecode: a cut at 4.04 s claimed as 4.0
    // s gives +40. Every shift lies within the 1500 ms search limit.
    for (const Case c : {Case{40, 40}, Case{-40, -40}, Case{0, 0}, Case{-900, -900}}) {
      // The timecode says the recording starts at 4 s; the sound really is `shift` ms further on.
      const auto rec = slice(song, 4 + c.shift_ms / 1000, 5);
      const auto r = estimate_song_offset(rec, rate, song.wav, 4.0, 1500);
      ASSERT_TRUE(std::holds_alternative<SongOffset>(r)) << std::get<std::string>(r);
      const auto& o = std::get<SongOffset>(r);
      EXPECT_EQ(o.advance_ms, c.advance) << rate << " " << c.shift_ms;
      EXPECT_GT(o.score, 0.9);
      EXPECT_GT(o.ratio, 1.5);
    }
  }
}

TEST(SongOffset, RefusesWhatItCannotCompare) {
  const Song song = make_song(8, 8000);
  EXPECT_EQ(std::get<std::string>(estimate_song_offset(std::vector<float>(8000 * 4, 0.0f), 8000, song.wav, 2, 500)),
            "nothing to compare (silence?)");
  // 0.1 s of recording is too short and gets the same text as silence.
  EXPECT_EQ(std::get<std::string>(estimate_song_offset(slice(song, 1, 0.1), 8000, song.wav, 1, 500)),
            "nothing to compare (silence?)");
  const std::vector<uint8_t> mp3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0, 0xFF, 0xFB};
  EXPECT_EQ(std::get<std::string>(estimate_song_offset(slice(song, 1, 3), 8000, mp3, 1, 500)),
            "the song is not a WAV / AIFF file (convert it to WAV to measure)");
  // A song silent in the whole window is no failure: score 0, ratio 99.
  const auto r = estimate_song_offset(slice(song, 1, 3), 8000, make_song(0.01, 8000).wav, 1, 500);
  // The 0.01 s song ends long before the window at 1 s, so there is nothing to match.
  ASSERT_TRUE(std::holds_alternative<SongOffset>(r));
  EXPECT_EQ(std::get<SongOffset>(r).score, 0);
  EXPECT_EQ(std::get<SongOffset>(r).ratio, 99);
}

TEST(SongOffset, OnsetEnvelopeMarksRisesOnly) {
  std::vector<float> x(8 * 100, 0.0f);
  // Eight samples make one envelope value, so sample 400 lands in e[50], and 7 samples give none.
  for (size_t i = 8 * 50; i < x.size(); ++i) x[i] = 0.5f;  // a step up at 50 ms, then steady
  const auto e = onset_envelope(x);
  ASSERT_EQ(e.size(), 100u);
  EXPECT_EQ(e[10], 0.0f);
  EXPECT_GT(e[50], 1.0f);
  EXPECT_LT(e[99], e[50]);  // a steady level fades as the running mean catches up
  EXPECT_TRUE(onset_envelope(std::vector<float>(7, 1.0f)).empty());
}

}  // namespace
}  // namespace ksrn
