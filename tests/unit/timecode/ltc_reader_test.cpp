// The reader end to end on virtual inputs that play libltc audio in real time.
#include "timecode/ltc_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "app/shutdown.h"
#include "clock_statics.h"
#include "support/command_call.h"
#include "ltc_fixtures.h"
#include "scripted_backend.h"
#include "support/fake_shell.h"
#include "timecode/device_list.h"

namespace ksrn {
namespace {

using namespace std::chrono_literals;
using test::call_command;

class LtcReaderTest : public test::TimecodeStatics {
 protected:
  void SetUp() override {
    TimecodeStatics::SetUp();
    backend = make_virtual_audio_backend("USB Audio CODEC=" + test::ltc_fixture("clean25.wav") +
                                         ";Desk=" + test::ltc_fixture("df2997.wav"));
    set_audio_backend_for_tests(backend.get());
  }
  void TearDown() override {
    stop_ltc_reader();
    std::this_thread::sleep_for(60ms);  // the reader notices stop within one pass
    set_audio_backend_for_tests(nullptr);
    TimecodeStatics::TearDown();
  }
  Answer start(Json cfg) { return call_command("ltc_start_read", {{"cfg", std::move(cfg)}}, AppHandle(&shell)); }
  std::vector<Json> events(const char* name) {
    std::vector<Json> out;
    for (auto& e : shell.events_named(name)) out.push_back(e.payload);
    return out;
  }
  std::unique_ptr<AudioBackend> backend;
  test::FakeShell shell;
};

TEST_F(LtcReaderTest, OpeningChoosesTheDeviceAndReportsIt) {
  struct Case {
    Json cfg;
    const char* device;
    bool fallback;
    uint64_t channel;
  };
  const Case cases[] = {
      {Json::object(), "USB Audio CODEC", false, 1},
      {{{"audio_input", "  Desk "}}, "Desk", false, 1},
      {{{"audio_input", "usb"}}, "USB Audio CODEC", false, 1},
      {{{"audio_input", "Desk (2 in)"}}, "Desk", false, 1},
      {{{"audio_input", "Nowhere"}}, "USB Audio CODEC", true, 1},
      {{{"audio_input", "   "}}, "USB Audio CODEC", false, 1},
      {{{"channel", "Input channel 0"}}, "USB Audio CODEC", false, 1},
  };
  uint64_t last_session = 0;
  for (const auto& c : cases) {
    const Answer a = start(c.cfg);
    ASSERT_TRUE(a.ok()) << a.error;
    EXPECT_EQ(a.value["device"], c.device) << c.cfg.dump();
    EXPECT_EQ(a.value["fallbackToDefault"], c.fallback) << c.cfg.dump();
    EXPECT_EQ(a.value["channel"], c.channel);
    EXPECT_EQ(a.value["requestedDevice"], c.cfg.value("audio_input", ""));
    EXPECT_EQ(a.value["sampleRate"], 48000u);
    EXPECT_GT(a.value["session"].get<uint64_t>(), last_session);
    last_session = a.value["session"];
    EXPECT_EQ(call_command("ltc_status").value, Json::parse("[true,false]"));
  }
  EXPECT_EQ(start({{"channel", "Input channel 3"}}).error,
            "USB Audio CODEC: this input only has 1 channel(s) — channel 3 is not available");
  // A failed start leaves no reader behind, so the internal clock may drive the cues again.
  EXPECT_EQ(call_command("ltc_status").value, Json::parse("[false,false]"));
  EXPECT_EQ(start({{"frames", "30"}}).error.rfind("invalid args `cfg` for command `ltc_start_read`", 0), 0u);
  call_command("ltc_stop");
  EXPECT_EQ(call_command("ltc_status").value, Json::parse("[false,false]"));
}

TEST_F(LtcReaderTest, FollowsRealTimeLtcFrameByFrameAndReportsTheStop) {
  const MonoTime opened_at = system_clock().now();
  const Answer a = start({{"frames", 25}, {"audio_input", "USB Audio CODEC"}});
  ASSERT_TRUE(a.ok()) << a.error;
  // The file holds 4 s of timecode (frames 89950 to 90049), then silence: the stop at its end and the lost
  // lock follow within a second, later on a loaded machine.
  auto stopped = [&] {
    const auto status = events("ltc-status");
    const auto stops = events("ltc-stop");
    return !stops.empty() && stops.back()["pos"] == 90050.0 && !status.empty() && !status.back()["locked"].get<bool>();
  };
  for (int i = 0; i < 200 && !stopped(); ++i) std::this_thread::sleep_for(100ms);
  const auto frames = shell.events_named("ltc-frame");
  ASSERT_GT(frames.size(), 90u);
  // 00:59:58:00, the file's first frame, is the first candidate: lock on :01.
  EXPECT_EQ(frames.front().payload["f"], 1u);
  uint64_t expected = frames.front().payload["frames"];
  // The predicted position is where the timecode stands when the frame is handled: past the frame's end, by
  // more when the reader runs late on a loaded machine, but never ahead of where the file (00:59:58:00 first) can
  // have got when the frame was reported, played from no sooner than the reader was asked to start. On a quiet
  // machine that bound lies a few milliseconds from the position, and the promptest report is hardly past its end.
  double least_lead = 1e9;
  for (size_t i = 0; i < frames.size(); ++i) {
    const Json& f = frames[i].payload;
    EXPECT_EQ(f["session"], a.value["session"]);
    EXPECT_EQ(f["frames"].get<uint64_t>(), expected++);
    EXPECT_FALSE(f["jump"].get<bool>());
    EXPECT_FALSE(f["held"].get<bool>());
    const double pos = f["pos"];
    const double lead = pos - (f["frames"].get<double>() + 1);
    EXPECT_GE(lead, -0.01);
    least_lead = std::min(least_lead, lead);
    const double reach = 89950 + 25 * std::chrono::duration<double>(frames[i].at - opened_at).count();
    EXPECT_LE(pos, reach + 0.05) << "report " << i;
    EXPECT_NEAR(f["measuredFps"].get<double>(), 25, 0.3);
  }
  EXPECT_LT(least_lead, 0.5);
  // One stop, where the timecode ends. The stand-in sound card plays on an ordinary thread: a machine that
  // holds it off the processor for 400 ms makes the reader judge a dropout (its limit for a capture that
  // itself went quiet), rightly, and the frame heard after it then comes that late. Any earlier stop must be
  // such a dropout: the frame that follows it lies at least 400 ms less a frame past its end.
  const auto stops = events("ltc-stop");
  ASSERT_FALSE(stops.empty());
  EXPECT_DOUBLE_EQ(stops.back()["pos"].get<double>(), frames.back().payload["frames"].get<double>() + 1);
  bool after_stop = false;
  for (const auto& e : shell.events()) {
    if (e.event == "ltc-stop") after_stop = true;
    if (e.event != "ltc-frame" || !after_stop) continue;
    after_stop = false;
    const double lead = e.payload["pos"].get<double>() - (e.payload["frames"].get<double>() + 1);
    EXPECT_GE(lead, 9.0) << "a stop in the middle of the timecode, though the frame after it came in time";
  }
  const auto status = events("ltc-status");
  ASSERT_FALSE(status.empty());
  EXPECT_FALSE(status.back()["locked"].get<bool>());
  EXPECT_EQ(call_command("ltc_status").value, Json::parse("[true,false]"));
  // The published state froze where the timecode stopped; the snapshot shows LTC stopped there.
  const auto snap = timecode_snapshot();
  EXPECT_EQ(snap.src, "ltc");
  EXPECT_FALSE(snap.running);
  EXPECT_NEAR(snap.pos, stops.back()["pos"].get<double>(), 1.0);
}

// Quitting while timecode is read ends the reader before the host exits: no reader, no LTC state left.
TEST_F(LtcReaderTest, ShutdownStopsTheReader) {
  ASSERT_TRUE(start(Json::object()).ok());
  EXPECT_THROW(shutdown_sequence(AppHandle(&shell), 0s), std::runtime_error);  // the fake shell's exit
  EXPECT_EQ(call_command("ltc_status").value, Json::parse("[false,false]"));
}

TEST_F(LtcReaderTest, LatencyCompensationIsStoredInWholeMicroseconds) {
  struct Case {
    double ms;
    int64_t us;
  };
  for (const Case c : {Case{12.3456, 12346}, Case{-7000, -5000000}, Case{0.0005, 1}, Case{-0.0005, -1},
                       Case{5000, 5000000}}) {
    call_command("ltc_set_comp", {{"ms", c.ms}});
    EXPECT_EQ(LTC_COMP_US.load(), c.us) << c.ms;
  }
}

// An interface that captures for one stream at a time: while a stream is open on it, it reports no input
// configuration (so it is not listed as an input) and refuses a second stream. The default input is another one.
class ExclusiveBackend : public test::ScriptedBackend {
 public:
  std::vector<AudioDevice> devices() override {
    std::lock_guard lock(mu);
    return {test::scripted_device("Exclusive", busy ? 0 : 2, 0), test::scripted_device("Other", 2, 0)};
  }
  std::variant<std::unique_ptr<AudioStream>, std::string> open_input(const AudioDevice& device, const AudioStreamConfig&,
                                                                     InputCallback, StreamErrorCallback) override {
    std::lock_guard lock(mu);
    if (device.id != "Exclusive") return std::string("only the exclusive interface is wired");
    if (busy) return std::string("Device or resource busy");
    busy = true;
    log.push_back("open");
    return std::make_unique<Stream>(*this);
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mu);
    return log;
  }

 private:
  struct Stream : AudioStream {
    explicit Stream(ExclusiveBackend& b) : backend(b) {}
    ~Stream() override {
      std::lock_guard lock(backend.mu);
      backend.busy = false;
      backend.log.push_back("close");
    }
    std::optional<std::string> start() override { return std::nullopt; }
    ExclusiveBackend& backend;
  };
  std::mutex mu;
  bool busy = false;
  std::vector<std::string> log;
};

// Each restart (a frame-rate change under LTC restarts the reader) opens the interface again only after the
// previous reader closed it, so it is neither found busy nor swapped for the default input.
TEST_F(LtcReaderTest, ARestartOpensTheInputOnlyAfterThePreviousReaderClosedIt) {
  ExclusiveBackend exclusive;
  exclusive.default_in = "Other";
  set_audio_backend_for_tests(&exclusive);
  for (int i = 0; i < 3; ++i) {
    const Answer a = start({{"audio_input", "Exclusive"}});
    EXPECT_TRUE(a.ok()) << a.error;  // no early return: the readers end before the backend does
    EXPECT_EQ(a.value["device"], "Exclusive");
    EXPECT_FALSE(a.value["fallbackToDefault"].get<bool>());
  }
  stop_ltc_reader();
  for (int i = 0; i < 100 && exclusive.taken().size() < 6; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(exclusive.taken(), (std::vector<std::string>{"open", "close", "open", "close", "open", "close"}));
}

TEST_F(LtcReaderTest, DeviceListPutsTheDefaultFirst) {
  const Json lists = call_command("audio_list_devices").value;
  EXPECT_EQ(lists.dump(), R"({"outputs":[],"inputs":[{"name":"USB Audio CODEC","channels":1,"is_default":true},)"
                          R"({"name":"Desk","channels":1,"is_default":false}]})");
}

}  // namespace
}  // namespace ksrn
