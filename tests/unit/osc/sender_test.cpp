// The OSC sender: refusals, the bytes on the wire, per-target statistics, name resolution kept off the
// send path, and the start-failure text.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <thread>

#include "loopback.h"
#include "support/batch_recorder.h"
#include "osc/osc_packet.h"
#include "osc/osc_sender.h"
#include "util/thread_name.h"

namespace ksrn {
namespace {

using test::UdpReceiver;

std::optional<sockaddr_in> loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

OscSender::Deps deps(Clock& clock, OscResolver resolver = system_osc_resolver()) {
  return OscSender::Deps{&clock, std::move(resolver), spawn_named};
}

// Polls until the target's error count reaches n (the sender works on its own thread).
OscTargetErrors wait_errors(const OscSender& s, const std::string& key, uint64_t n) {
  for (int i = 0; i < 400; ++i) {
    auto e = s.stats().errors_of(key);
    if (e.errors >= n) return e;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return s.stats().errors_of(key);
}

std::vector<uint8_t> bytes_of(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

TEST(OscSend, Refusals) {
  OscSender sender(deps(system_clock()));
  struct Case {
    const char* host;
    uint16_t port;
    const char* address;
    const char* error;
  } cases[] = {
      {"", 7000, "/a", "empty OSC host"},
      {"   ", 0, "/a", "empty OSC host"},
      {" \t", 0, "nope", "empty OSC host"},
      {"127.0.0.1", 0, "nope", "OSC port 0 is not valid"},
      {"127.0.0.1", 7000, "composition/x", "OSC address must start with '/': composition/x"},
      {"127.0.0.1", 7000, "", "OSC address must start with '/': "},
      {"127.0.0.1", 7000, " /a", "OSC address must start with '/':  /a"},
  };
  for (const auto& c : cases) EXPECT_EQ(sender.send(c.host, c.port, c.address, {}).error, c.error) << c.host << c.address;
}

TEST(OscSend, WireBytesMatchTheReferenceEncoding) {
  UdpReceiver rx;
  OscSender sender(deps(system_clock()));
  struct Case {
    std::vector<OscArg> args;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {{OscArg::Int(1)}, bytes_of({'/', 'a', 0, 0, ',', 'i', 0, 0, 0, 0, 0, 1})},
      {{OscArg::Int(1), OscArg::Float(0.5f), OscArg::Str("x"), OscArg::Bool(true)},
       bytes_of({'/', 'a', 0, 0, ',', 'i', 'f', 's', 'T', 0, 0, 0, 0, 0, 0, 1, 0x3f, 0, 0, 0, 'x', 0, 0, 0})},
      // Not finite: 0.0 on the wire.
      {{OscArg::Float(NAN), OscArg::Float(INFINITY), OscArg::Float(-INFINITY)},
       bytes_of({'/', 'a', 0, 0, ',', 'f', 'f', 'f', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {{OscArg::Bool(false), OscArg::Str("")}, bytes_of({'/', 'a', 0, 0, ',', 'F', 's', 0, 0, 0, 0, 0})},
      {{}, bytes_of({'/', 'a', 0, 0, ',', 0, 0, 0})},
  };
  for (const auto& c : cases) {
    const OscSendResult r = sender.send(" 127.0.0.1 ", rx.port(), "/a", c.args);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.bytes, c.bytes.size());
    EXPECT_EQ(rx.receive(), c.bytes);
  }
  const std::string key = "127.0.0.1:" + std::to_string(rx.port());  // trimmed host in the key
  EXPECT_EQ(sender.stats().errors_of(key).errors, 0u);
}

TEST(OscSend, UnresolvableHostCountsEveryDatagramAndKeepsOtherTargetsMoving) {
  UdpReceiver rx;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls{0};
  OscSender sender(deps(system_clock(), [&](const std::string& host, uint16_t) -> std::optional<sockaddr_in> {
    ++calls;
    if (host == "slow.invalid") released.wait();  // a resolver stuck on a dead name server
    return std::nullopt;
  }));
  ASSERT_TRUE(sender.send("slow.invalid", 7000, "/cue", {OscArg::Int(1)}).ok());
  ASSERT_TRUE(sender.send("slow.invalid", 7000, "/cue", {OscArg::Int(2)}).ok());
  ASSERT_TRUE(sender.send("127.0.0.1", rx.port(), "/good", {}).ok());
  // The good target's datagram leaves while the bad name is still being resolved.
  ASSERT_TRUE(rx.receive(1000).has_value());
  EXPECT_EQ(sender.stats().errors_of("slow.invalid:7000").errors, 0u);
  release.set_value();

  const auto e = wait_errors(sender, "slow.invalid:7000", 2);
  EXPECT_EQ(e.errors, 2u);
  EXPECT_EQ(e.kind, "resolve");
  EXPECT_EQ(e.last_error, "cannot resolve host slow.invalid");
  EXPECT_TRUE(e.failed_last);
  EXPECT_EQ(calls.load(), 1);  // both waiting datagrams shared one lookup
  EXPECT_EQ(sender.stats().last_send_error(), "send to slow.invalid:7000: cannot resolve host slow.invalid");
  // A later success clears the last result but keeps the target's failure texts.
  ASSERT_TRUE(sender.send("127.0.0.1", rx.port(), "/good", {}).ok());
  ASSERT_TRUE(rx.receive().has_value());
  for (int i = 0; i < 200 && sender.stats().last_send_error(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(sender.stats().last_send_error(), std::nullopt);
}

TEST(OscSend, ResolveCacheNegativeCacheAndStaleFallback) {
  UdpReceiver rx;
  ManualClock clock;
  std::atomic<int> calls{0};
  std::atomic<bool> resolvable{true};
  OscSender sender(deps(clock, [&](const std::string&, uint16_t) -> std::optional<sockaddr_in> {
    ++calls;
    return resolvable ? loopback(rx.port()) : std::nullopt;
  }));
  const auto send = [&] { ASSERT_TRUE(sender.send("studio", 7000, "/x", {}).ok()); };
  send();
  ASSERT_TRUE(rx.receive().has_value());
  send();
  ASSERT_TRUE(rx.receive().has_value());
  EXPECT_EQ(calls.load(), 1);  // cached for 30 s

  // Stale after 30 s: the old address still serves while the name is asked again; a failed refresh keeps it.
  clock.advance(std::chrono::seconds(31));
  resolvable = false;
  send();
  ASSERT_TRUE(rx.receive().has_value());
  for (int i = 0; i < 200 && calls.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(calls.load(), 2);
  send();
  ASSERT_TRUE(rx.receive().has_value());
  EXPECT_EQ(calls.load(), 2);  // the fallback got a fresh 30 s
  EXPECT_EQ(sender.stats().errors_of("studio:7000").errors, 0u);

  // A name that never resolved is not asked again for a second; each datagram still counts a failure.
  ASSERT_TRUE(sender.send("gone", 7000, "/x", {}).ok());
  wait_errors(sender, "gone:7000", 1);
  const int after_first = calls.load();
  ASSERT_TRUE(sender.send("gone", 7000, "/x", {}).ok());
  EXPECT_EQ(wait_errors(sender, "gone:7000", 2).errors, 2u);
  EXPECT_EQ(calls.load(), after_first);
  clock.advance(std::chrono::milliseconds(1000));
  ASSERT_TRUE(sender.send("gone", 7000, "/x", {}).ok());
  EXPECT_EQ(wait_errors(sender, "gone:7000", 3).errors, 3u);
  EXPECT_EQ(calls.load(), after_first + 1);
}

TEST(OscSend, StatisticsKeepSixtyFiveTargetsInByteOrder) {
  UdpReceiver rx(INADDR_ANY);
  ManualClock clock;
  OscSender sender(deps(clock));
  // Targets on loopback addresses 127.0.0.1 .. 127.0.0.66, each touched 10 ms after the one before.
  for (int i = 1; i <= 66; ++i) {
    ASSERT_TRUE(sender.send("127.0.0." + std::to_string(i), rx.port(), "/x", {}).ok());
    ASSERT_TRUE(rx.receive().has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the entry is written just after the send
    clock.advance(std::chrono::milliseconds(10));
  }
  const std::string p = ":" + std::to_string(rx.port());
  const Json status = sender.stats().status_json(clock.now());
  ASSERT_EQ(status.size(), 65u);
  // .1 was evicted as the least recently touched; the rest in byte order of the whole key.
  std::vector<std::string> expected, listed;
  for (int i = 2; i <= 66; ++i) expected.push_back("127.0.0." + std::to_string(i) + p);
  std::sort(expected.begin(), expected.end());
  for (const auto& e : status) listed.push_back(e["target"]);
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(listed[0], "127.0.0.10" + p);
  const Json last = status[64];
  EXPECT_EQ(last.dump(), R"({"target":"127.0.0.9)" + p + R"(","sent":1,"errors":0,"lastError":null,"kind":null,"lastOkAgoMs":580,"lastErrAgoMs":null})");
}

TEST(OscSend, ThreadStartFailureIsReportedAndRetried) {
  ManualClock clock;
  int starts = 0;
  OscSender sender(OscSender::Deps{&clock, system_osc_resolver(), [&](std::string name, std::function<void()> body) {
                                     if (++starts == 1) throw std::system_error(EAGAIN, std::generic_category());
                                     return spawn_named(std::move(name), std::move(body));
                                   }});
  EXPECT_EQ(sender.send("127.0.0.1", 9, "/a", {}).error,
            "cannot start OSC sender: Resource temporarily unavailable (os error 11)");
  EXPECT_EQ(sender.handle().error, "");
  EXPECT_TRUE(sender.send("127.0.0.1", 9, "/a", {}).ok());
  EXPECT_EQ(starts, 2);
}

TEST(OscSend, ErrorKindsByMeaning) {
  struct Case {
    std::errc e;
    const char* kind;
  } cases[] = {
      {std::errc::permission_denied, "permission"},      {std::errc::operation_not_permitted, "permission"},
      {std::errc::host_unreachable, "host_unreachable"}, {std::errc::network_unreachable, "network_unreachable"},
      {std::errc::network_down, "network_unreachable"},  {std::errc::address_not_available, "addr_not_available"},
      {std::errc::no_buffer_space, "other"},             {std::errc::message_size, "other"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(send_error_kind(std::make_error_code(c.e)), c.kind);
    EXPECT_EQ(send_error_kind(std::error_code(static_cast<int>(c.e), std::system_category())), c.kind);
  }
}

// An announcer that records when it was asked, beside the jobs' own callbacks, in one log.
class LoggingAnnouncer final : public OscAnnouncer {
 public:
  explicit LoggingAnnouncer(std::vector<std::string>& log) : log_(log) {}
  std::unique_lock<std::mutex> hold() override {
    log_.push_back("hold");
    return std::unique_lock(mu_);
  }
  OscCompanion companion() override {
    log_.push_back("companion");
    OscCompanion c;
    c.bytes = "beat";
    c.to = {dest(40404), dest(40405)};
    return c;
  }
  static sockaddr_storage dest(uint16_t port) {
    sockaddr_storage ss{};
    auto* sin = reinterpret_cast<sockaddr_in*>(&ss);
    sin->sin_family = AF_INET;
    sin->sin_port = htons(port);
    sin->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ss;
  }

 private:
  std::vector<std::string>& log_;
  std::mutex mu_;
};

std::string address_of(const test::BatchRecorder::Datagram& d) { return d.bytes.substr(0, d.bytes.find('\0')); }

std::vector<std::string> summary(const test::BatchRecorder::Batch& batch) {
  std::vector<std::string> out;
  for (const auto& d : batch) out.push_back((d.bytes == "beat" ? "beat" : address_of(d)) + ":" + std::to_string(d.port));
  return out;
}

struct RecordedSender {
  explicit RecordedSender(std::shared_ptr<OscAnnouncer> announcer = nullptr) {
    OscSender::Deps d = deps(system_clock());
    d.open_socket = [socket = socket](std::string&) { return socket; };
    d.announcer = std::move(announcer);
    sender = std::make_unique<OscSender>(std::move(d));
  }
  std::shared_ptr<test::BatchRecorder> socket = std::make_shared<test::BatchRecorder>(true);
  std::unique_ptr<OscSender> sender;
};

TEST(OscSend, AnnouncedJobsLeaveWithTheAnnouncementInOneCall) {
  std::vector<std::string> log;  // written on the send thread only
  RecordedSender rs(std::make_shared<LoggingAnnouncer>(log));
  OscSender& sender = *rs.sender;
  // The first datagram holds the send thread in its call; what is queued meanwhile goes in the next one.
  ASSERT_TRUE(sender.send("127.0.0.1", 9000, "/plain", {}).ok());
  ASSERT_TRUE(rs.socket->waiting());
  ASSERT_TRUE(sender.send("127.0.0.1", 9000, "/cue/1", {}, [&] { log.push_back("noted 1"); }).ok());
  ASSERT_TRUE(sender.send("127.0.0.1", 9001, "/other", {}).ok());
  ASSERT_TRUE(sender.send("127.0.0.1", 9000, "/cue/2", {}, [&] { log.push_back("noted 2"); }).ok());
  rs.socket->release();
  const auto calls = rs.socket->calls(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(summary(calls[0]), (std::vector<std::string>{"/plain:9000"}));
  EXPECT_EQ(summary(calls[1]),
            (std::vector<std::string>{"/cue/1:9000", "/other:9001", "/cue/2:9000", "beat:40404", "beat:40405"}));
  // Under one hold, every job of the batch records what the announcement must say, then it is built.
  EXPECT_EQ(log, (std::vector<std::string>{"hold", "noted 1", "noted 2", "companion"}));
  EXPECT_EQ(sender.stats().errors_of("127.0.0.1:9001").errors, 0u);
}

TEST(OscSend, AFailedDatagramCountsAgainstItsTargetAndTheRestOfTheBatchLeaves) {
  RecordedSender rs;
  // Like sendmmsg: the datagrams before a failing one leave and are counted; the failing one answers its error.
  rs.socket->answer = [](const test::BatchRecorder::Batch& b) {
    for (size_t i = 0; i < b.size(); ++i)
      if (b[i].port == 9001) return i == 0 ? -ssize_t(EACCES) : ssize_t(i);
    return ssize_t(b.size());
  };
  OscSender& sender = *rs.sender;
  ASSERT_TRUE(sender.send("127.0.0.1", 9000, "/hold", {}).ok());
  ASSERT_TRUE(rs.socket->waiting());
  for (const uint16_t port : {9000, 9001, 9002}) ASSERT_TRUE(sender.send("127.0.0.1", port, "/x", {}).ok());
  rs.socket->release();
  const auto calls = rs.socket->calls(4);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(summary(calls[1]), (std::vector<std::string>{"/x:9000", "/x:9001", "/x:9002"}));
  EXPECT_EQ(summary(calls[2]), (std::vector<std::string>{"/x:9001", "/x:9002"}));
  EXPECT_EQ(summary(calls[3]), (std::vector<std::string>{"/x:9002"}));
  const auto failed = wait_errors(sender, "127.0.0.1:9001", 1);
  EXPECT_EQ(failed.kind, "permission");
  EXPECT_EQ(sender.stats().errors_of("127.0.0.1:9002").errors, 0u);
  EXPECT_FALSE(sender.stats().errors_of("127.0.0.1:9002").failed_last);
}

}  // namespace
}  // namespace ksrn
