// The kept pad layout document: key rule, pad filter, text limits, what a fetched answer changes, and the
// fetch that an announcement heard meanwhile runs again.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "links/pad_fetch.h"
#include "links/pad_keys.h"
#include "links/pad_link.h"
#include "support/fake_shell.h"

namespace ksrn {
namespace {

// A key is a kind, a channel from 1 to 16 and a number from 0 to 127, joined by colons. Leading
// zeros pass as long as a part has at most three digits, so "n:001:00" is accepted and "n:1:0000"
// is not.
TEST(PadKeys, Table) {
  for (const auto* key : {"n:1:60", "cc:16:127", "pb:1:0", "n:001:00", "n:01:007"})
    EXPECT_TRUE(is_valid_pad_key(key)) << key;
  // The refusals cover an upper-case or unknown kind, channels 0 and 17, number 128, signs and
  // blanks, an empty number, and a missing or extra part.
  for (const auto* key : {"N:1:60", "n:0:1", "n:17:1", "n:+1:1", "n:1:128", "n:1:0000", "n:1:", "n:1:60:2", "cc:1",
                          "", "::", "n: 1:1", "x:1:1", "n:1:-0"})
    EXPECT_FALSE(is_valid_pad_key(key)) << key;
}

TEST(PadDocument, KeepsValidPadsWhole) {
  // Two of the six entries survive. Kind x, channel 17, the bare 5 and the numeric key are dropped
  // without refusing the document, and the first pad keeps its extra member "c". Comparing the
  // dumped text checks member order too.
  const auto doc = build_pad_document(*parse_json(
      R"({"pads":[{"key":"n:1:60","c":3},{"key":"x:1:1"},{"key":"cc:17:1"},5,{"key":"pb:16:127"},{"key":7}],"sv":3})"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->dump(),
            R"({"layout":{"controller":"","id":"","name":""},"midiPort":"","pads":[{"key":"n:1:60","c":3},{"key":"pb:16:127"}],"sv":3})");
}

TEST(PadDocument, AnswersThatAreNotLayouts) {
  // Without an array under "pads" there is no document at all, whatever else the answer holds.
  EXPECT_FALSE(build_pad_document(*parse_json("{}")));
  EXPECT_FALSE(build_pad_document(*parse_json(R"({"pads":{}})")));
  EXPECT_FALSE(build_pad_document(*parse_json("[]")));
  // An empty array is still a layout. Members of the wrong type and a negative sv don't refuse it;
  // they fall back to empty texts and 0.
  const auto empty = build_pad_document(*parse_json(R"({"pads":[],"sv":-1,"layout":"x","midiPort":3})"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->dump(), R"({"layout":{"controller":"","id":"","name":""},"midiPort":"","pads":[],"sv":0})");
}

TEST(PadDocument, Limits) {
  Json answer = Json::object();
  // The controller and id are one character over their limits of 80 and 40, which pins the exact
  // cut.
  answer["layout"] = {{"name", std::string(100, 'n')}, {"controller", std::string(81, 'c')}, {"id", std::string(41, 'i')}};
  answer["midiPort"] = std::string(130, 'p');
  answer["pads"] = Json::array();
  // Keys repeat after 128 pads, so "i" tells them apart. The first 600 are kept in order, ending
  // at i = 599, and equal keys are not merged.
  for (int i = 0; i < 700; ++i) answer["pads"].push_back({{"key", "n:1:" + std::to_string(i % 128)}, {"i", i}});
  const auto doc = build_pad_document(answer);
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["layout"]["name"], std::string(80, 'n'));
  EXPECT_EQ((*doc)["layout"]["controller"], std::string(80, 'c'));
  EXPECT_EQ((*doc)["layout"]["id"], std::string(40, 'i'));
  EXPECT_EQ((*doc)["midiPort"], std::string(120, 'p'));
  ASSERT_EQ((*doc)["pads"].size(), 600u);
  EXPECT_EQ((*doc)["pads"].back()["i"], 599);
}

TEST(PadFetch, RequestBytes) {
  EXPECT_EQ(pad_fetch_request(47407),
            "GET /pads HTTP/1.1\r\nHost: 127.0.0.1:47407\r\nX-Vantorel-Link: 1\r\nAccept: */*\r\n"
            "User-Agent: Kestrune/3.1.1\r\nConnection: close\r\n\r\n");
}

TEST(PadFetch, AcceptedAnswerIsKeptCountedAndEmitted) {
  ManualClock clock;
  std::atomic<bool> up{true};
  PadLink link{clock, up};
  test::FakeShell shell;
  link.app.set(AppHandle(&shell));
  // A recorded failure lets the test see that refused answers leave it standing and an accepted
  // one clears it.
  link.fetch_failed_at = clock.now();
  link.hash_cache["n:1:1"] = 5;

  EXPECT_EQ(pad_link_pads(link), nullptr);
  EXPECT_FALSE(accept_pad_answer(link, R"({"pads":3})"));
  EXPECT_FALSE(accept_pad_answer(link, "not json"));
  EXPECT_TRUE(link.fetch_failed_at.has_value());
  EXPECT_TRUE(shell.events().empty());

  ASSERT_TRUE(accept_pad_answer(link, R"({"layout":{"name":"Desk","controller":"Pad"},"pads":[{"key":"n:1:1"}],"sv":9})"));
  EXPECT_FALSE(link.fetch_failed_at.has_value());
  EXPECT_TRUE(link.hash_cache.empty());
  EXPECT_EQ(link.pads_version.load(), 9u);
  // The order matters here: the full document goes out first, then the link summary, which carries
  // the layout's name and controller but only the number of pads.
  const auto events = shell.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "lanternix-pads");
  EXPECT_EQ(events[0].payload["pads"].size(), 1u);
  EXPECT_EQ(events[1].event, "lanternix-link");
  EXPECT_EQ(events[1].payload["layout"], "Desk");
  EXPECT_EQ(events[1].payload["controller"], "Pad");
  EXPECT_EQ(events[1].payload["pads"], 1);
  EXPECT_EQ(pad_link_pads(link), events[0].payload);
}

// The sibling's HTTP service on a loopback port of its own: takes one GET /pads at a time.
class PadService {
 public:
  // The port stays 0 in the zeroed address, so the kernel picks a free one and getsockname reads
  // it back. Tests therefore can't collide on a fixed port.
  PadService() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~PadService() { ::close(fd_); }
  uint16_t port() const { return port_; }
  // The next fetch's connection once its request arrived, or -1 when none came within `ms`.
  int next(int ms) {
    pollfd p{fd_, POLLIN, 0};
    // The listening socket blocks, so the time limit has to come from poll; accept is called once
    // a connection is already waiting.
    if (::poll(&p, 1, ms) != 1) return -1;
    const int c = ::accept(fd_, nullptr, nullptr);
    std::string head;
    char buf[512];
    // A GET has no body, so the blank line ends the request. The search runs over all the
    // collected text because that line may be split between two reads.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    // The caller now owns the connection and hands it to answer(), which closes it. Until then the
    // fetch on the other end stays unfinished.
    return c;
  }
  static void answer(int c, const std::string& status, const std::string& body) {
    // MSG_NOSIGNAL keeps a client that has already hung up from ending the test program with
    // SIGPIPE.
    const std::string r = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)!::send(c, r.data(), r.size(), MSG_NOSIGNAL);
    ::close(c);
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A layout changed twice in quick succession: the second announcement comes while the first fetch still
// runs, which may have read the older layout. Dropping it would keep that layout until the sibling
// announces again; the fetch runs once more instead, even after a failure.
TEST(PadFetch, AnAnnouncementHeardDuringAFetchFetchesAgainOnceItEnds) {
  // Process-wide like the program's own link: the fetch thread may touch it after its last flag.
  static std::atomic<bool> up{true};
  static PadLink link{system_clock(), up};
  static test::FakeShell shell;
  link.app.set(AppHandle(&shell));
  link.start_fetch = [] { start_pad_fetch(link); };
  PadService service;
  link.http_port = service.port();

  for (const auto& first : {std::string("200 OK"), std::string("404 Not Found")}) {
    SCOPED_TRACE(first);
    // The link is shared by both rounds, and the first leaves version 2 behind. Without this reset
    // the second round would start with a version it already knows.
    link.pads_version = kNoPadsVersion;
    std::optional<MonoTime> last_heard = system_clock().now();
    handle_pad_datagram(link, *parse_json(R"({"t":"pads","sv":1})"), last_heard);
    const int held = service.next(3000);
    ASSERT_GE(held, 0) << "the announced layout is fetched";
    // The first request is still unanswered, so this announcement falls inside the running fetch.
    // The answer sent next carries the older sv 1, or is a 404 in the second round.
    handle_pad_datagram(link, *parse_json(R"({"t":"pads","sv":2})"), last_heard);
    PadService::answer(held, first, R"({"pads":[],"sv":1})");

    const int again = service.next(3000);
    ASSERT_GE(again, 0) << "the announcement heard during the fetch fetches again";
    PadService::answer(again, "200 OK", R"({"pads":[],"sv":2})");
    EXPECT_LT(service.next(300), 0) << "once";
    // The fetch thread still has to take in the answer after the socket closes. This waits up to 3
    // seconds, 300 times 10 ms, so that the version isn't read too early.
    for (int i = 0; i < 300 && link.fetch_running.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(link.pads_version.load(), 2u);
  }
}

}  // namespace
}  // namespace ksrn
