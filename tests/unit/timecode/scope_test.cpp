// The input preview: the analysis of buffered samples on virtual time, and the "ltc-scope" thread on
// virtual inputs playing libltc audio.
#include "timecode/scope.h"

#include <gtest/gtest.h>

#include <thread>

#include "clock_statics.h"
#include "support/command_call.h"
#include "ltc_fixtures.h"
#include "scripted_backend.h"
#include "support/fake_shell.h"
#include "timecode/ltc_reader.h"

namespace ksrn {
namespace {

using namespace std::chrono_literals;
using test::call_command;

class ScopeAnalysis : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_scope();
    SCOPE_CAPTURE = true;
  }
  void TearDown() override { reset_scope(); }

  // Plays mono samples into the preview in 512-sample buffers, 10.67 ms apart.
  void play(const std::vector<float>& mono, uint32_t rate = 48000, size_t from = 0, size_t to = SIZE_MAX,
            ScopeFeed feed = ScopeFeed::Own) {
    to = std::min(to, mono.size());
    for (size_t i = from; i < to; i += 512) {
      now += std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(512.0 / rate));
      on_input_samples(std::vector<float>(mono.begin() + static_cast<long>(i),
                                          mono.begin() + static_cast<long>(std::min(i + 512, to))),
                       rate, now, feed);
    }
  }
  Json picture(const std::string& label = "Desk") {
    scope_analyse(label, now);
    return scope_state_json(scope_state());
  }
  MonoTime now = MonoTime{} + 1h;
};

TEST_F(ScopeAnalysis, LtcShowsItsTimecodeLevelAndEdges) {
  struct Case {
    const char* wav;
    const char* tc_prefix;
    double edges_min, edges_max;  // transitions per second: one per 0 bit, two per 1 bit
  };
  for (const Case c : {Case{"clean25.wav", "01:00:01", 2000, 4000}, Case{"df2997.wav", "00:01:01;", 2400, 4800},
                       Case{"film24.wav", "10:00:02", 1920, 3840}}) {
    reset_scope();
    SCOPE_CAPTURE = true;
    const WavAudio audio = test::load_ltc_wav(c.wav);
    play(audio.samples, audio.sample_rate);
    const Json p = picture();
    std::vector<std::string> keys;
    for (const auto& [k, v] : p.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "level", "wave", "edges", "looksLtc", "tc", "device", "error"}));
    EXPECT_EQ(p["ok"], true);
    EXPECT_EQ(p["looksLtc"], true) << c.wav;
    ASSERT_TRUE(p["tc"].is_string()) << c.wav;
    EXPECT_EQ(p["tc"].get<std::string>().rfind(c.tc_prefix, 0), 0u) << p["tc"];
    EXPECT_NEAR(p["level"].get<double>(), 0.71, 0.05);
    EXPECT_GE(p["edges"].get<double>(), c.edges_min) << c.wav;
    EXPECT_LE(p["edges"].get<double>(), c.edges_max) << c.wav;
    ASSERT_EQ(p["wave"].size(), 96u);
    for (const auto& point : p["wave"]) {
      EXPECT_LE(point[0].get<double>(), point[1].get<double>());
      EXPECT_GE(point[0].get<double>(), -1.0);
      EXPECT_LE(point[1].get<double>(), 1.0);
    }
    EXPECT_EQ(p["device"], "Desk");
    EXPECT_TRUE(p["error"].is_null());
  }
  // Drop-frame timecode reads with ";" before the frames.
  reset_scope();
  SCOPE_CAPTURE = true;
  play(test::load_ltc_wav("df2997.wav").samples);
  EXPECT_EQ(picture()["tc"].get<std::string>()[8], ';');
  EXPECT_EQ(ltc_frame_text(1, 2, 3, 4, true), "01:02:03;04");
  EXPECT_EQ(ltc_frame_text(1, 2, 3, 4, false), "01:02:03:04");
}

TEST_F(ScopeAnalysis, SilenceStaleSamplesAndShortWindows) {
  // Digital silence: fresh but flat. Noise below 0.01 counts no edges.
  std::vector<float> quiet(9600, 0.0f);
  for (size_t i = 0; i < quiet.size(); ++i) quiet[i] = (i % 2) ? 0.009f : -0.009f;
  play(std::vector<float>(9600, 0.0f));
  Json p = picture();
  EXPECT_EQ(p["ok"], true);
  EXPECT_EQ(p["level"], 0.0);
  EXPECT_EQ(p["edges"], 0.0);
  EXPECT_EQ(p["looksLtc"], false);
  EXPECT_TRUE(p["tc"].is_null());
  EXPECT_EQ(p["wave"].size(), 96u);
  play(quiet);
  p = picture();
  EXPECT_EQ(p["edges"], 0.0);
  EXPECT_NEAR(p["level"].get<double>(), 0.009, 1e-6);

  // No buffer for more than 400 ms: nothing to show, the label stays.
  now += 401ms;
  p = picture("Desk 2");
  EXPECT_EQ(p.dump(), R"({"ok":false,"level":0.0,"wave":[],"edges":0.0,"looksLtc":false,"tc":null,"device":"Desk 2",)"
                      R"("error":null})");

  // A window shorter than 96 samples still gives 96 points, repeating samples.
  reset_scope();
  SCOPE_CAPTURE = true;
  std::vector<float> few(40);
  for (size_t i = 0; i < few.size(); ++i) few[i] = static_cast<float>(i) / 40;
  play(few);
  p = picture();
  ASSERT_EQ(p["wave"].size(), 96u);
  EXPECT_EQ(p["wave"][0], Json::parse("[0,0]"));
  EXPECT_EQ(p["wave"][1], Json::parse("[0,0]"));  // floor(1*40/96) = 0: sample 0 again
  EXPECT_NEAR(p["wave"][95][1].get<double>(), 39.0 / 40, 1e-6);
  EXPECT_NEAR(p["level"].get<double>(), 39.0 / 40, 1e-6);

  // LTC decoded at a level of 0.005 or less: the text shows, the verdict does not.
  reset_scope();
  SCOPE_CAPTURE = true;
  std::vector<float> faint = test::load_ltc_wav("clean25.wav").samples;
  for (auto& x : faint) x *= 0.004f / 0.71f;
  play(faint);
  p = picture();
  EXPECT_TRUE(p["tc"].is_string());
  EXPECT_EQ(p["looksLtc"], false);
}

TEST_F(ScopeAnalysis, AGapBetweenBuffersStartsAFreshDecoder) {
  const WavAudio audio = test::load_ltc_wav("clean25.wav");
  const auto listing = test::load_listing("clean25.txt");
  // Play up to just before frame 50 ends, then the buffer that completes it, once at once and once after
  // a pause of 150 ms: only the decoder that kept its bits reports the frame.
  const size_t before = listing[50].end_sample - 100;
  for (const auto pause : {0ms, 150ms}) {
    reset_scope();
    SCOPE_CAPTURE = true;
    play(audio.samples, 48000, 0, before);
    now += pause;
    play(audio.samples, 48000, before, before + 200);
    EXPECT_EQ(picture()["tc"], pause == 0ms ? Json(listing[50].label) : Json(listing[49].label)) << pause.count();
  }
  // Switched off, the preview takes nothing.
  reset_scope();
  play(audio.samples);
  EXPECT_EQ(picture()["ok"], false);
}

TEST_F(ScopeAnalysis, AnotherFeedOrANewOpeningStartsAFreshDecoder) {
  // One second of another LTC signal (00:00:1x), then clean25 straight after it, buffer by buffer: the decoder
  // that kept the first signal's bits would report a frame made of both.
  const WavAudio other = test::load_ltc_wav("measure.wav");
  std::vector<float> first;
  for (size_t i = 0; i < 48000; ++i) first.push_back(other.samples[i * other.channels]);
  const WavAudio audio = test::load_ltc_wav("clean25.wav");
  const auto listing = test::load_listing("clean25.txt");
  for (const bool reopened : {false, true}) {
    reset_scope();
    SCOPE_CAPTURE = true;
    play(first);
    ASSERT_TRUE(picture()["tc"].is_string());
    if (reopened) scope_forget_input();
    const ScopeFeed feed = reopened ? ScopeFeed::Own : ScopeFeed::Reader;
    bool decoded = false;
    for (size_t at = 0; at < listing[4].end_sample; at += 512) {
      play(audio.samples, 48000, at, at + 512, feed);
      const Json tc = picture()["tc"];
      if (tc.is_null()) continue;
      decoded = true;
      EXPECT_TRUE(std::any_of(listing.begin(), listing.end(), [&](const auto& f) { return tc == f.label; }))
          << tc << (reopened ? " after an opening" : " after the feed changed");
    }
    EXPECT_TRUE(decoded);
  }
}

// The thread on virtual inputs (real time).
class ScopeThread : public test::TimecodeStatics {
 protected:
  void SetUp() override {
    TimecodeStatics::SetUp();
    reset_scope();
    backend = make_virtual_audio_backend("USB Audio CODEC=" + test::ltc_fixture("clean25.wav") +
                                         ";Stage=" + test::ltc_fixture("measure.wav"));
    set_audio_backend_for_tests(backend.get());
  }
  void TearDown() override {
    call_command("scope_set", {{"on", false}, {"device", ""}, {"channel", ""}});
    stop_ltc_reader();
    std::this_thread::sleep_for(150ms);  // both threads notice within a pass
    set_audio_backend_for_tests(nullptr);
    reset_scope();
    TimecodeStatics::TearDown();
  }
  Json get() { return call_command("scope_get").value; }
  // Polls scope_get until `done` holds (at most 3 s); the last answer.
  template <class F>
  Json wait_for(F done) {
    Json p;
    for (int i = 0; i < 150; ++i) {
      p = get();
      if (done(p)) break;
      std::this_thread::sleep_for(20ms);
    }
    return p;
  }
  std::unique_ptr<AudioBackend> backend;
  test::FakeShell shell;
};

TEST_F(ScopeThread, PreviewsTheSelectedChannelThenTheReadersSamples) {
  ASSERT_TRUE(call_command("scope_set", {{"on", true}, {"device", "stage"}, {"channel", "Input channel 1"}}).ok());
  Json p = wait_for([](const Json& p) { return p["looksLtc"] == true; });
  EXPECT_EQ(p["device"], "Stage");
  EXPECT_EQ(p["ok"], true);
  EXPECT_EQ(p["tc"].get<std::string>().rfind("00:00:1", 0), 0u) << p;

  // The song channel carries no timecode.
  call_command("scope_set", {{"on", true}, {"device", "stage"}, {"channel", "Input channel 2"}});
  p = wait_for([](const Json& p) { return p["ok"] == true && p["tc"].is_null(); });
  EXPECT_TRUE(p["tc"].is_null()) << p;
  EXPECT_EQ(p["looksLtc"], false);

  // While the LTC reader runs the preview shows the reader's channel under "LTC", and goes back after.
  call_command("scope_set", {{"on", true}, {"device", "stage"}, {"channel", "Input channel 3"}});
  const Answer started =
      call_command("ltc_start_read", {{"cfg", {{"audio_input", "USB Audio CODEC"}}}}, AppHandle(&shell));
  ASSERT_TRUE(started.ok()) << started.error;
  p = wait_for([](const Json& p) { return p["device"] == "LTC" && p["looksLtc"] == true; });
  EXPECT_EQ(p["device"], "LTC");
  const auto listing = test::load_listing("clean25.txt");
  EXPECT_TRUE(std::any_of(listing.begin(), listing.end(), [&](const auto& f) { return p["tc"] == f.label; })) << p;
  call_command("ltc_stop");
  // Channel 3 of the stage is silent.
  p = wait_for([](const Json& p) { return p["device"] == "Stage" && p["ok"] == true && p["level"] == 0.0; });
  EXPECT_EQ(p["device"], "Stage");
  EXPECT_EQ(p["level"], 0.0);

  // Off: the default picture at once.
  call_command("scope_set", {{"on", false}, {"device", "stage"}, {"channel", "Input channel 3"}});
  EXPECT_EQ(get().dump(), R"({"ok":false,"level":0.0,"wave":[],"edges":0.0,"looksLtc":false,"tc":null,"device":"",)"
                          R"("error":null})");
}

TEST_F(ScopeThread, FailedOpeningsReportTheirTextAndFallBackToTheDefault) {
  struct Case {
    const char* device;
    const char* channel;
    const char* error;   // nullptr: opens
    const char* label;   // the device shown when it opens
  };
  const Case cases[] = {
      {"Stage", "Input channel 4", "this input only has 3 channel(s) — channel 4 is not available", nullptr},
      {"Nowhere", "Input channel 1", nullptr, "USB Audio CODEC"},
  };
  for (const auto& c : cases) {
    call_command("scope_set", {{"on", true}, {"device", c.device}, {"channel", c.channel}});
    const Json p = wait_for([&c](const Json& p) { return c.error ? p["error"] == c.error : p["device"] == c.label; });
    if (c.error) {
      EXPECT_EQ(p["error"], c.error);
      EXPECT_EQ(p["ok"], false);
      EXPECT_EQ(p["device"], "");
    } else {
      EXPECT_EQ(p["device"], c.label);
      EXPECT_TRUE(p["error"].is_null());
    }
  }
  test::ScriptedBackend none;
  set_audio_backend_for_tests(&none);
  call_command("scope_set", {{"on", true}, {"device", ""}, {"channel", ""}});
  EXPECT_EQ(wait_for([](const Json& p) { return p["error"] == "no audio input device"; })["error"],
            "no audio input device");
  call_command("scope_set", {{"on", false}, {"device", ""}, {"channel", ""}});
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(call_command("scope_set", {{"on", "yes"}, {"device", ""}, {"channel", ""}}).error.rfind("invalid args `on`", 0),
            0u);
}

}  // namespace
}  // namespace ksrn
