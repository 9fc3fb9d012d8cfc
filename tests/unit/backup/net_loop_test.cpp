// Passes of the backup loop on virtual time through a fake link: when heartbeats leave, what is replayed when
// the owner of a target stops, and what is not. Also the real UDP link's wait and its wake-up.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <thread>

#include "backup/beat.h"
#include "backup/heartbeat.h"
#include "backup/net_loop.h"
#include "backup_on.h"
#include "cues/engine_state.h"
#include "cues/installed.h"
#include "cues/schedule_reader.h"
#include "project/audio_store.h"
#include "support/fake_shell.h"
#include "timecode/clock.h"

namespace ksrn {
namespace {

using namespace std::chrono_literals;

// A link without a network: heartbeats are built and recorded, waits play a script and otherwise pass the
// whole limit on the virtual clock.
class FakeLink : public BeatLink {
 public:
  explicit FakeLink(ManualClock& clock) : clock_(clock) {}
  void send_beat(bool bye) override { beats.push_back({clock_.now(), build_beat(bye, clock_.now())}); }
  Wait wait(nanoseconds limit, Datagram& out) override {
    limits.push_back(limit);
    if (script.empty()) {
      clock_.advance(limit);
      return Wait::Nothing;
    }
    auto step = std::move(script.front());
    script.pop_front();
    return step(out);
  }
  std::vector<std::pair<MonoTime, Beat>> beats;
  std::vector<nanoseconds> limits;
  std::deque<std::function<Wait(Datagram&)>> script;

 private:
  ManualClock& clock_;
};

test::FakeShell& shell() {
  static auto* s = new test::FakeShell;  // the loop's application handle is set once per process
  return *s;
}

constexpr uint64_t kOwner = 0x77;
const std::string kKey = "10.9.9.9:7000";

class NetLoopTest : public test::BackupOnTest {
 protected:
  void SetUp() override {
    BackupOnTest::SetUp();
    set_backup_app_handle(AppHandle(&shell()));
    shell().clear_events();
    const Json clip = {{"id", "c1"}, {"frame", 100}, {"msgs", {{{"host", "10.9.9.9"}, {"port", 7000}, {"address", "/a"}}}}};
    install_schedule(read_schedule(Json{{"folders", {Json{{"id", "f1"}, {"clips", {clip}}}}}, {"mode", "internal"}}));
    CLOCK_RUNNING = true;  // live on the internal clock
  }
  void TearDown() override {
    CLOCK_RUNNING = false;
    install_schedule(Schedule{});  // empties the derived target tables too
    clear_installed_schedule();
    BackupOnTest::TearDown();
  }

  // The owner's heartbeat as it arrives on the wire: role 1, live, listing and claiming the key.
  std::string owner_beat(std::vector<std::pair<std::string, int64_t>> lf = {}) const {
    Beat b;
    b.m = "ksrn";
    b.g = read_backup_config().group;
    b.id = hex16(kOwner);
    b.n = "Main";
    b.r = 1;
    b.h = true;
    b.t = {{kKey, false}};
    b.own = {kKey};
    b.lf = std::move(lf);
    b.sh = "0000000000000000";
    b.inst = "00000000000000bb";
    return encode_beat(b);
  }
  // Passes with the owner's heartbeat arriving in each, until it has been heard for `span`: stable.
  void passes_hearing_owner(nanoseconds span) {
    for (const MonoTime end = clock.now() + span; clock.now() < end;) {
      link->script.push_back([this](BeatLink::Datagram& d) {
        clock.advance(10ms);
        d = {owner_beat(), "10.0.0.2"};
        return BeatLink::Wait::Datagram;
      });
      loop.pass();
    }
  }
  void passes_for(nanoseconds span) {
    for (const MonoTime end = clock.now() + span; clock.now() < end;) loop.pass();
  }
  void fire(int64_t frame, int value) {
    begin_backup_frame(frame);
    gate_cue_send(SchedMsg{"10.9.9.9", 7000, "/a", {OscArg::Int(value)}});
    if (step_sent() + step_withheld() != 0) request_backup_beat();
  }
  std::vector<int32_t> sent_values() const {
    std::vector<int32_t> out;
    for (const auto& m : sent) out.push_back(std::get<int32_t>(m.args.at(0).value));
    return out;
  }

  std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>(clock);
  BackupNetLoop loop{clock, [this] { return link; }};
};

TEST_F(NetLoopTest, RequestedBeatLeavesDuringTheWaitAndTheWaitGoesOn) {
  loop.pass();  // the first heartbeat goes out on the first pass
  ASSERT_EQ(link->beats.size(), 1u);
  // 2 ms into the next wait a cue goes out here and its step asks for a beat.
  link->script.push_back([this](BeatLink::Datagram&) {
    clock.advance(2ms);
    fire(100, 1);
    return BeatLink::Wait::BeatRequested;
  });
  const MonoTime asked = clock.now() + 2ms;
  loop.pass();
  ASSERT_EQ(sent_values(), std::vector<int32_t>{1});
  ASSERT_EQ(link->beats.size(), 2u);
  EXPECT_EQ(link->beats[1].first, asked);  // not at the end of the wait, nor on the next pass
  EXPECT_EQ(link->beats[1].second.lf, (std::vector<std::pair<std::string, int64_t>>{{kKey, 100}}));
  EXPECT_EQ(link->limits.back(), 8ms);  // the rest of the 10 ms
  // The request was taken: no further beat until the 50 ms are up.
  passes_for(30ms);
  EXPECT_EQ(link->beats.size(), 2u);
  passes_for(30ms);
  EXPECT_EQ(link->beats.size(), 3u);
}

TEST_F(NetLoopTest, HeldMessagesReplayInOrderWhenTheOwnerFallsSilent) {
  passes_hearing_owner(3s);  // the owner's first 2.5 s as a newcomer leave the target to this machine a while
  shell().clear_events();
  const uint64_t takeovers = backup_takeovers(), replayed = BACKUP_FLAGS.replayed.load();
  fire(100, 1);
  fire(101, 2);
  fire(102, 3);
  EXPECT_TRUE(sent.empty());
  passes_hearing_owner(50ms);  // owner alive: held, not replayed
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(held_queue().size(), 3u);
  passes_for(390ms);  // silence below the alive window
  EXPECT_TRUE(sent.empty());
  passes_for(20ms);
  EXPECT_EQ(sent_values(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(backup_takeovers() - takeovers, 1u);
  EXPECT_EQ(BACKUP_FLAGS.replayed.load() - replayed, 3u);
  EXPECT_EQ(held_queue().size(), 0u);
  passes_for(400ms);
  EXPECT_EQ(sent.size(), 3u);  // once each
  const auto events = shell().events_named("backup-takeover");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["sent"], 3);
  EXPECT_EQ(events[0].payload["from"], "Main");
}

TEST_F(NetLoopTest, MessagesTheOwnerAnnouncedAreNotReplayed) {
  passes_hearing_owner(3s);
  fire(100, 1);
  fire(102, 2);
  fire(104, 3);
  ASSERT_EQ(held_queue().size(), 3u);
  // The owner's last beat says it sent up to frame 102, then it is killed.
  link->script.push_back([this](BeatLink::Datagram& d) {
    d = {owner_beat({{kKey, 102}}), "10.0.0.2"};
    return BeatLink::Wait::Datagram;
  });
  passes_for(500ms);
  EXPECT_EQ(sent_values(), std::vector<int32_t>{3});
}

TEST_F(NetLoopTest, HeldMessagesOlderThanThreeSecondsAreDropped) {
  passes_hearing_owner(3s);
  fire(100, 1);
  passes_hearing_owner(3s);
  passes_for(500ms);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(held_queue().size(), 0u);
}

// The real link over a loopback socket: a request wakes a long wait at once, a datagram is read with its
// source address.
TEST(UdpBeatLink, WakesOnRequestAndReadsOneDatagram) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const auto link = beat_link_on(fd);
  BeatLink::Datagram d;
  while (link->wait(0ns, d) != BeatLink::Wait::Nothing) {
  }  // wakes left over from other tests

  std::thread asker([] {
    std::this_thread::sleep_for(20ms);
    request_backup_beat();
  });
  EXPECT_EQ(link->wait(60s, d), BeatLink::Wait::BeatRequested);
  asker.join();
  EXPECT_EQ(link->wait(0ns, d), BeatLink::Wait::Nothing);  // one request, one wake

  const int out = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(out, 0);
  ASSERT_EQ(::sendto(out, "beat", 4, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 4);
  ::close(out);
  ASSERT_EQ(link->wait(60s, d), BeatLink::Wait::Datagram);
  EXPECT_EQ(d.bytes, "beat");
  EXPECT_EQ(d.from, "127.0.0.1");
  BACKUP_FLAGS.beat_now = false;
}

}  // namespace
}  // namespace ksrn
