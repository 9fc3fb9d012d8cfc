// The reader loop on virtual time: classification of frames, positions, stop, dropout and unlock.
#include "timecode/ltc_reader_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "clock_statics.h"
#include "cues/follow_trace.h"
#include "platform/rtaudio_errors.h"
#include "support/fake_shell.h"

namespace ksrn {
namespace {

using namespace std::chrono_literals;

class CountingCues : public LtcCueSteps {
 public:
  int resets = 0, frames = 0, parks = 0, releases = 0;
  bool active = false;
  void request_reset() override { ++resets; }
  void settle_until(MonoTime) override {}
  void frame(const LtcCueFrame&, MonoTime) override { ++frames; }
  void park_at_stop(double) override { ++parks; }
  void release() override { ++releases, active = false; }
  bool in_progress() const override { return active; }
  void follow_timers(MonoTime) override {}
};

constexpr uint32_t kRate = 48000;
constexpr uint64_t kFrameSamples = 1920;  // 25 fps at 48 kHz

class ReaderLoopTest : public test::TimecodeStatics {
 protected:
  ManualClock clock;
  test::FakeShell shell;
  CountingCues cues;
  std::shared_ptr<LtcReaderCells> cells = std::make_shared<LtcReaderCells>();
  LtcReaderLoop loop{clock, AppHandle(&shell), 7, 25, kRate, cells, clock.now(), cues};

  LtcMsgChannel channel;  // what the capture sent and the loop has not received yet
  uint64_t sample = 0;

  // Frame `count` (at 25 fps) sent `gap` samples after the previous one, one frame period later.
  LtcMsg next_frame(uint64_t count, uint64_t gap = kFrameSamples) {
    sample += gap;
    clock.advance(std::chrono::microseconds(gap * 1000000 / kRate));
    callback_ran();
    LtcMsg m;
    m.sent_at = clock.now();
    m.sample_index = sample;
    m.hours = static_cast<uint32_t>(count / 90000);
    m.minutes = static_cast<uint32_t>(count / 1500 % 60);
    m.seconds = static_cast<uint32_t>(count / 25 % 60);
    m.frames = static_cast<uint32_t>(count % 25);
    m.measured_fps = 25;
    return m;
  }
  // The capture's callback ran just now.
  void callback_ran() {
    cells->last_callback_us = std::chrono::duration_cast<std::chrono::microseconds>(clock.now() - start_).count();
  }
  // A pass `d` after the last, the capture's callback running on meanwhile.
  void tail_after(nanoseconds d) {
    clock.advance(d);
    callback_ran();
    loop.tail(channel);
  }
  // The frame received at once, as on a quiet machine.
  void feed(uint64_t count, uint64_t gap = kFrameSamples) {
    loop.on_message(next_frame(count, gap));
    loop.tail(channel);
  }
  std::vector<Json> frames() {
    std::vector<Json> out;
    for (auto& e : shell.events_named("ltc-frame")) out.push_back(e.payload);
    return out;
  }
  MonoTime start_ = clock.now();
};

TEST_F(ReaderLoopTest, ClassifiesFrames) {
  struct Step {
    uint64_t count;
    uint64_t gap;
    const char* expect;  // "-" not accepted, "c" continuous, "h" held, "r" resume, "j" jump
  };
  const Step steps[] = {
      {1000, kFrameSamples, "-"},       // first frame: only a candidate
      {1001, kFrameSamples, "c"},       // confirms: first lock, no jump flag
      {1002, kFrameSamples, "c"},
      {1002, kFrameSamples, "h"},       // the source repeats a frame
      {1002, kFrameSamples, "h"},
      {1004, kFrameSamples, "c"},       // continues where the elapsed samples predict
      {7777, kFrameSamples, "-"},       // a corrupt frame: candidate, dropped
      {1006, kFrameSamples, "c"},       // the stream goes on
      {1007, 24000, "r"},               // half a second of pause, one frame further: resume
      {16000, kFrameSamples, "-"},      // ten minutes on: candidate
      {16001, kFrameSamples, "j"},      // confirmed: jump
      {16002, kFrameSamples, "c"},
  };
  size_t seen = 0;
  for (const auto& s : steps) {
    feed(s.count, s.gap);
    const auto f = frames();
    if (std::string(s.expect) == "-") {
      EXPECT_EQ(f.size(), seen) << s.count;
      continue;
    }
    ASSERT_EQ(f.size(), seen + 1) << s.count;
    seen = f.size();
    const Json& e = f.back();
    EXPECT_EQ(e["frames"], s.count);
    EXPECT_EQ(e["session"], 7u);
    EXPECT_EQ(e["held"].get<bool>(), std::string(s.expect) == "h") << s.count;
    EXPECT_EQ(e["resume"].get<bool>(), std::string(s.expect) == "r") << s.count;
    EXPECT_EQ(e["jump"].get<bool>(), std::string(s.expect) == "j") << s.count;
    if (std::string(s.expect) == "h") EXPECT_DOUBLE_EQ(e["pos"].get<double>(), s.count);  // the label itself
    else EXPECT_NEAR(e["pos"].get<double>(), s.count + 1, 0.01);
  }
  EXPECT_EQ(cues.resets, 1);
  EXPECT_TRUE(LTC_ACTIVE.load());
}

// With the follow trace on, every accepted frame writes its line: position, age, queue delay, the fit once
// six frames span 0.15 s, and the frame's kind.
TEST_F(ReaderLoopTest, TracesEveryAcceptedFrame) {
  const auto path = std::filesystem::temp_directory_path() / ("ksrn-ltc-trace-" + std::to_string(::getpid()));
  reopen_follow_trace(path.string());
  for (uint64_t c = 1000; c < 1008; ++c) feed(c);
  feed(1007);                // held
  feed(1008, 24000);         // resume
  feed(5000), feed(5001);    // a candidate, then the jump it confirms
  const LtcMsg late = next_frame(5002);
  clock.advance(3ms);  // received 3 ms after the capture sent it
  loop.on_message(late);
  loop.tail(channel);
  reopen_follow_trace(std::nullopt);
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::filesystem::remove(path);
  const std::regex form(R"(^[0-9]+\.[0-9]{4} L pos=[0-9]+\.[0-9]{3} age=[0-9]+\.[0-9]{4} q=-?[0-9]+\.[0-9]{4} )"
                        R"(sm=(None|Some\([0-9]+\.[0-9]{3}\)) rep=(true|false) jump=(true|false) res=(true|false) n=[0-9]+$)");
  const auto body = [&](size_t i) { return lines.at(i).substr(lines.at(i).find(' ') + 1); };
  ASSERT_EQ(lines.size(), 11u);  // the first frame of each place is only a candidate
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, form)) << line;
  EXPECT_EQ(body(0), "L pos=1002.000 age=0.0000 q=0.0000 sm=None rep=false jump=false res=false n=1");
  EXPECT_EQ(body(5), "L pos=1007.000 age=0.0000 q=0.0000 sm=Some(1007.000) rep=false jump=false res=false n=6");
  EXPECT_EQ(body(7), "L pos=1007.000 age=0.0000 q=0.0000 sm=None rep=true jump=false res=false n=0");
  EXPECT_EQ(body(8), "L pos=1009.000 age=0.0000 q=0.0000 sm=None rep=false jump=false res=true n=1");
  EXPECT_EQ(body(9), "L pos=5002.000 age=0.0000 q=0.0000 sm=None rep=false jump=true res=false n=1");
  EXPECT_EQ(body(10), "L pos=5003.075 age=0.0000 q=0.0030 sm=None rep=false jump=false res=false n=2");
}

TEST_F(ReaderLoopTest, DropoutStopsOnceThenUnlocks) {
  LTC_OFFSET_FRAMES = 100;
  for (uint64_t c = 500; c < 510; ++c) feed(c);
  cues.active = true;
  tail_after(140ms);
  EXPECT_TRUE(shell.events_named("ltc-stop").empty());
  tail_after(20ms);  // 160 ms without a frame
  auto stops = shell.events_named("ltc-stop");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_DOUBLE_EQ(stops[0].payload["pos"].get<double>(), 510);
  EXPECT_EQ(cues.parks, 1);
  auto st = read_ltc_state();
  ASSERT_TRUE(st);
  EXPECT_FALSE(st->running);
  EXPECT_DOUBLE_EQ(st->pos, 410);  // the stop position less the global offset
  tail_after(100ms);  // 260 ms: still locked, cues still running
  EXPECT_EQ(cues.releases, 0);
  EXPECT_TRUE(loop.locked());
  tail_after(60ms);  // 320 ms: the frozen-position rule releases the cues, then the unlock
  EXPECT_EQ(cues.releases, 2);
  EXPECT_FALSE(loop.locked());
  EXPECT_FALSE(LTC_ACTIVE.load());
  EXPECT_EQ(shell.events_named("ltc-stop").size(), 1u);
  const auto status = shell.events_named("ltc-status");
  ASSERT_FALSE(status.empty());
  EXPECT_FALSE(status.back().payload["locked"].get<bool>());
}

TEST_F(ReaderLoopTest, AStoppedMessageAndTheDropoutMakeOneStop) {
  for (uint64_t c = 0; c < 5; ++c) feed(c);
  LtcMsg m;
  m.stopped = true;
  loop.on_message(m);
  loop.on_message(m);
  clock.advance(200ms);
  loop.tail(channel);
  EXPECT_EQ(shell.events_named("ltc-stop").size(), 1u);
}

// The reader thread held off the processor while the capture ran on: the frames that came meanwhile wait in
// the channel, and the time since the last one handled is the reader's lateness, not a dropout.
TEST_F(ReaderLoopTest, NoDropoutIsJudgedWhileFramesWaitForTheReader) {
  for (uint64_t c = 500; c < 510; ++c) feed(c);
  cues.active = true;
  ASSERT_TRUE(channel.try_send(next_frame(510)));
  tail_after(600ms);  // past the dropout, the frozen position and the unlock
  EXPECT_TRUE(shell.events_named("ltc-stop").empty());
  EXPECT_EQ(cues.releases, 0);
  EXPECT_TRUE(loop.locked());

  LtcMsg waiting;
  ASSERT_EQ(channel.receive_until(clock.now(), waiting), LtcMsgChannel::Received::Message);
  loop.on_message(waiting);
  loop.tail(channel);
  EXPECT_TRUE(shell.events_named("ltc-stop").empty());
  EXPECT_TRUE(loop.locked());
  tail_after(160ms);  // a real dropout once nothing waits
  EXPECT_EQ(shell.events_named("ltc-stop").size(), 1u);
}

TEST_F(ReaderLoopTest, AStreamErrorIsReportedInTheSamePass) {
  feed(1);
  shell.clear_events();
  on_stream_error(*cells, "device gone");
  clock.advance(1ms);
  loop.tail(channel);
  const auto status = shell.events_named("ltc-status");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].payload["error"], "device gone");
}

// An interface unplugged while timecode is read: RtAudio's ALSA layer reports the failed read as a warning
// and captures nothing more. The status carries the error text and the timecode stops; reports the layer
// recovers from never reach the stream, and neither does an error of another stream (the input preview on
// another interface, unplugged first).
TEST_F(ReaderLoopTest, AnUnpluggedInterfaceShowsItsErrorAndTheTimecodeStops) {
  const StreamErrorSink sink([cells = cells](const std::string& e) { on_stream_error(*cells, e); });
  std::vector<std::string> preview_errors;
  const StreamErrorSink preview([&](const std::string& e) { preview_errors.push_back(e); });
  const RtAudioErrorCallback reader_error = sink.callback(), preview_error = preview.callback();
  ASSERT_TRUE(reader_error && preview_error);
  ASSERT_NE(reader_error, preview_error);
  for (uint64_t f = 1; f <= 5; ++f) feed(f);
  ASSERT_TRUE(loop.locked());
  const std::string preview_gone = "RtApiAlsa::callbackEvent: audio read error, No such device.";
  preview_error(RtAudioError::WARNING, preview_gone);
  EXPECT_EQ(preview_errors, std::vector<std::string>{preview_gone});
  reader_error(RtAudioError::DEBUG_WARNING, "RtApiAlsa::callbackEvent: audio read error, Input/output error.");
  reader_error(RtAudioError::WARNING, "RtApiAlsa::getDeviceInfo: snd_pcm_open error for device (hw:1,0), Device or resource busy.");
  reader_error(RtAudioError::WARNING, "RtApiAlsa::callbackEvent: audio read overrun.");
  tail_after(10ms);
  EXPECT_EQ(shell.events_named("ltc-status").back().payload["error"], nullptr);
  const std::string gone = "RtApiAlsa::callbackEvent: audio read error, Input/output error.";
  reader_error(RtAudioError::WARNING, gone);
  for (int i = 0; i < 30; ++i) {  // three seconds without a captured buffer
    clock.advance(100ms);
    loop.tail(channel);
  }
  EXPECT_EQ(shell.events_named("ltc-status").back().payload["error"], gone);
  EXPECT_EQ(shell.events_named("ltc-stop").size(), 1u);
  EXPECT_FALSE(loop.locked());
  reader_error(RtAudioError::SYSTEM_ERROR, "RtApiAlsa::startStream: error preparing device, Bad file descriptor.");
  clock.advance(1ms);
  loop.tail(channel);
  EXPECT_EQ(shell.events_named("ltc-status").back().payload["error"],
            "RtApiAlsa::startStream: error preparing device, Bad file descriptor.");
  EXPECT_EQ(preview_errors.size(), 1u);
}

}  // namespace
}  // namespace ksrn
