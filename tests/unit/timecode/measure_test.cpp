// LTC against a song, end to end: a virtual three-channel input plays LTC (channel 1), the song with its
// sound 40 ms behind the timecode (channel 2) and silence (channel 3); the song itself is in the audio store;
// the LTC reader follows channel 1 while the measurement records from the same device.
#include "timecode/measure.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "clock_statics.h"
#include "support/command_call.h"
#include "ltc_fixtures.h"
#include "platform/audio_backend.h"
#include "project/audio_store.h"
#include "support/fake_shell.h"
#include "timecode/ltc_reader.h"

namespace ksrn {
namespace {

using namespace std::chrono_literals;
using test::call_command;

std::string store_song(AudioBytes bytes, const char* mime) {
  AudioStoreLock lock;
  return store_audio_bytes(lock.store(), mime, std::move(bytes));
}

AudioBytes file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return AudioBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class MeasureTest : public test::TimecodeStatics {
 protected:
  void SetUp() override {
    TimecodeStatics::SetUp();
    backend = make_virtual_audio_backend("Stage=" + test::ltc_fixture("measure.wav"));
    set_audio_backend_for_tests(backend.get());
    song = store_song(file_bytes(test::ltc_fixture("song.wav")), "audio/wav");
  }
  void TearDown() override {
    stop_ltc_reader();
    std::this_thread::sleep_for(60ms);
    set_audio_backend_for_tests(nullptr);
    TimecodeStatics::TearDown();
  }
  // The song clip starts with the timecode at 00:00:10:00 (frame 250 at 25 fps).
  Json request(const char* channel, Json ltc_channel = nullptr, std::string audio_id = "") {
    return {{"device", "Stage"},
            {"channel", channel},
            {"audioId", audio_id.empty() ? song : audio_id},
            {"secs", 3},
            {"fps", 25},
            {"clipAbsStart", 250},
            {"audioOffset", 0},
            {"ltcChannel", ltc_channel}};
  }
  Answer measure(Json req) { return call_command("ltc_measure", {{"req", std::move(req)}}); }
  void follow_ltc() {
    const Answer a = call_command("ltc_start_read", {{"cfg", {{"audio_input", "Stage"}, {"frames", 25}}}},
                                  AppHandle(&shell));
    ASSERT_TRUE(a.ok()) << a.error;
    for (int i = 0; i < 100 && !LTC_ACTIVE.load(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(LTC_ACTIVE.load());
  }
  std::unique_ptr<AudioBackend> backend;
  test::FakeShell shell;
  std::string song;
};

TEST(CaptureStartTest, EveryBufferBoundsTheStartAndALateOneLoosensOnlyItsOwn) {
  // 10 ms buffers captured from t0 on; each delivered at the given instant (ms after t0), stamped the way a
  // sound card layer without capture times stamps them: one buffer length before its callback.
  const MonoTime t0{std::chrono::seconds(100)};
  struct Case {
    const char* what;
    std::vector<double> delivered_ms;
    double start_ms;  // where the capture is placed
  } cases[] = {
      {"on time", {10, 20, 30}, 0},
      {"the first delivered 55 ms late, the rest in a burst after it", {65, 65, 65, 65, 65, 65, 70, 80}, 0},
      {"a stall in the middle", {10, 20, 60, 60, 60, 60, 70}, 0},
      {"every buffer 5 ms late: nothing tells", {15, 25, 35}, 5},
  };
  for (const auto& c : cases) {
    CaptureStart start;
    for (double ms : c.delivered_ms) {
      InputBuffer b;
      b.callback_at = t0 + std::chrono::microseconds(static_cast<int64_t>(ms * 1000));
      b.capture_at = b.callback_at - 10ms;
      start.add(b, 480, 48000);
    }
    ASSERT_TRUE(start.at()) << c.what;
    const double placed_ms = std::chrono::duration<double, std::milli>(*start.at() - t0).count();
    EXPECT_NEAR(placed_ms, c.start_ms, 0.01) << c.what;
  }
}

TEST_F(MeasureTest, FindsTheSoundFortyMillisecondsBehindTheTimecode) {
  const std::string not_a_song = store_song({'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, "audio/mpeg");
  follow_ltc();
  // Several measurements may run at once, each on its own stream of the same device.
  struct Case {
    const char* what;
    Json req;
    const char* error;  // nullptr: answers a result
    const char* method;
  };
  const Case cases[] = {
      {"LTC beside the song", request("Input channel 2", "Input channel 1"), nullptr, "same-stream"},
      {"placed by the reader", request("Input channel 2"), nullptr, "clock"},
      {"LTC channel the same as the song's", request("Input channel 2", "Input channel 2"), nullptr, "clock"},
      {"LTC channel the device lacks", request("Input channel 2", "Input channel 9"), nullptr, "clock"},
      {"silent channel", request("Input channel 3"), "Stage · Input channel 3: no sound on this channel", nullptr},
      {"unknown song", request("Input channel 2", nullptr, "a999999"), "the song is not loaded", nullptr},
      {"not WAV or AIFF", request("Input channel 2", nullptr, not_a_song),
       "the song is not a WAV / AIFF file (convert it to WAV to measure)", nullptr},
  };
  std::vector<std::future<Answer>> running;
  for (const auto& c : cases) running.push_back(std::async(std::launch::async, [this, &c] { return measure(c.req); }));
  for (size_t i = 0; i < running.size(); ++i) {
    const Case& c = cases[i];
    const Answer a = running[i].get();
    if (c.error) {
      EXPECT_EQ(a.error, c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(a.ok()) << c.what << ": " << a.error;
    std::vector<std::string> keys;
    for (const auto& [k, v] : a.value.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"advanceMs", "score", "ratio", "songT", "level", "device", "method"}));
    EXPECT_EQ(a.value["method"], c.method) << c.what;
    EXPECT_EQ(a.value["device"], "Stage");
    // The LTC channel places the recording to the sample; the reader's published position to within a frame.
    const double tolerance = std::string(c.method) == "same-stream" ? 2 : 40;
    EXPECT_NEAR(a.value["advanceMs"].get<double>(), -40, tolerance) << c.what << ": " << a.value;
    EXPECT_GT(a.value["score"].get<double>(), 0.5) << c.what;
    EXPECT_GT(a.value["ratio"].get<double>(), 1.0) << c.what;
    // The recording began while the reader had been locked a short while: early in the song.
    EXPECT_GT(a.value["songT"].get<double>(), 0.0);
    EXPECT_LT(a.value["songT"].get<double>(), 2.0);
    EXPECT_GT(a.value["level"].get<double>(), 0.01);
  }
}

TEST_F(MeasureTest, RefusesWithoutRunningTimecode) {
  // Nothing is opened: the answer comes at once.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(measure(request("Input channel 2")).error,
            "LTC is not running — start the show (LTC ON, timecode playing) first");
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);

  // The reader stopping during the recording.
  follow_ltc();
  auto running = std::async(std::launch::async, [this] { return measure(request("Input channel 2")); });
  std::this_thread::sleep_for(500ms);
  call_command("ltc_stop");
  EXPECT_EQ(running.get().error, "the LTC stopped during the measurement");
}

TEST_F(MeasureTest, ARequestWithBadFieldsIsRefusedBeforeAnythingRuns) {
  struct Case {
    Json req;
    const char* error_start;
  };
  Json no_secs = request("Input channel 2");
  no_secs.erase("secs");
  Json text_fps = request("Input channel 2");
  text_fps["fps"] = "25";
  Json number_channel = request("Input channel 2");
  number_channel["ltcChannel"] = 1;
  const Case cases[] = {
      {no_secs, "invalid args `req` for command `ltc_measure`: missing field `secs`"},
      {text_fps, "invalid args `req` for command `ltc_measure`: field `fps`"},
      {number_channel, "invalid args `req` for command `ltc_measure`: field `ltcChannel`"},
      {Json::array(), "invalid args `req` for command `ltc_measure`: invalid type"},
  };
  for (const auto& c : cases) {
    const std::string error = measure(c.req).error;
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
  }
}

TEST(LtcCaptureStart, NeedsFiveFramesOfWhichEightyPercentAgree) {
  const WavAudio audio = test::load_ltc_wav("clean25.wav");
  const auto listing = test::load_listing("clean25.txt");
  // The file's first sample is where 00:59:58:00 begins: label count 89950 at 25 fps, 107940 at 30.
  const auto whole = ltc_capture_start_position(audio.samples, 48000, 25);
  ASSERT_TRUE(whole);
  EXPECT_NEAR(*whole, 89950, 0.05);
  EXPECT_NEAR(*ltc_capture_start_position(audio.samples, 48000, 30.4), 107940, 0.1);
  // From frame 10 on: the position at that sample.
  const std::vector<float> later(audio.samples.begin() + static_cast<long>(listing[9].end_sample), audio.samples.end());
  EXPECT_NEAR(*ltc_capture_start_position(later, 48000, 25), 89960, 0.05);
  // Four reported frames are too few: four frames of signal, the first included, give four.
  const std::vector<float> four(audio.samples.begin(), audio.samples.begin() + static_cast<long>(listing[3].end_sample) + 1);
  EXPECT_FALSE(ltc_capture_start_position(four, 48000, 25));
  // Half the frames from another place: no agreement.
  std::vector<float> spliced(audio.samples.begin(), audio.samples.begin() + static_cast<long>(listing[10].end_sample));
  spliced.insert(spliced.end(), audio.samples.begin() + static_cast<long>(listing[60].end_sample),
                 audio.samples.begin() + static_cast<long>(listing[70].end_sample));
  EXPECT_FALSE(ltc_capture_start_position(spliced, 48000, 25));
}

}  // namespace
}  // namespace ksrn
