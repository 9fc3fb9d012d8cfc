// The tempo sibling's HTTP service: who passes the gate, and the answer of each route.
#include "links/bpm_http.h"

#include <gtest/gtest.h>

#include "support/fake_shell.h"

namespace ksrn {
namespace {

// Each row gives the key flag, the host texts and the expected answer. Without the key even
// localhost or an empty list is turned away. With it, an empty list passes, but one foreign name
// fails the whole list, as in "localhost" next to "evil.example". Names are compared whole and
// without regard to case, so "localhost.evil.example" fails though it begins with a local name.
TEST(BpmHttpGate, Table) {
  struct Case {
    bool key;
    std::vector<std::string> hosts;
    bool pass;
  };
  const std::vector<Case> cases = {
      {true, {"localhost:47405"}, true},
      {true, {"LOCALHOST"}, true},
      {true, {"127.0.0.1"}, true},
      {true, {"[::1]:47405"}, true},
      {true, {}, true},
      {true, {"[::1]"}, false},  // the text before its last colon is "[:"
      {true, {"192.168.1.20:47405"}, false},
      {true, {"localhost", "evil.example"}, false},
      {true, {"localhost.evil.example"}, false},
      {false, {"localhost"}, false},
      {false, {}, false},
  };
  for (const auto& c : cases) {
    // The hosts are joined only to name the failing row in the message; the gate gets the list
    // itself.
    std::string hosts;
    for (const auto& h : c.hosts) hosts += h + ";";
    EXPECT_EQ(bpm_http_gate(c.key, c.hosts), c.pass) << "key " << c.key << " hosts " << hosts;
  }
}

class BpmHttpTest : public ::testing::Test {
 protected:
  BpmLink link;
  test::FakeShell shell;
  // The handle keeps a pointer to the shell, so the shell must be declared before it and live as
  // long.
  AppHandle app{&shell};
  SharedAudioStore store;
  // What the body callback hands over. An empty optional stands for a body that could not be read
  // whole, which differs from an empty text, though POST /pads answers 400 to both.
  std::optional<std::string> body;
  // Counts how often the handler asks for the body, so a test can show that a route answered
  // without reading it.
  int body_reads = 0;

  // The body goes in as a callback that reads the member when called, so a test sets `body` before
  // it makes the request.
  BpmHttpReply request(std::string_view method, std::string_view target) {
    return handle_bpm_http_request(link, app, method, target, [this] {
      ++body_reads;
      return body;
    }, store);
  }
  // The lock is local to this helper and ends with it, so it is no longer held when a request then
  // looks the song up in the same store.
  std::string add_song(std::string mime, std::string bytes) {
    AudioStoreLock lock(store);
    return store_audio_bytes(lock.store(), std::move(mime), AudioBytes(bytes.begin(), bytes.end()));
  }
};

TEST_F(BpmHttpTest, PingAndStateByPrefix) {
  for (const auto* target : {"/ping", "/pingpong"}) {
    const auto r = request("GET", target);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "Kestrune 3.1.1");
    EXPECT_EQ(r.content_type, "text/plain; charset=UTF-8");
  }
  // Before any push the state is an empty object at version 0. The first stored text raises the
  // version to 1 and is served back as it was given.
  auto r = request("GET", "/state");
  EXPECT_EQ(r.body, "{}");
  EXPECT_EQ(r.state_version, 0u);
  store_bpm_state(link, R"({"a":1})");
  r = request("GET", "/statefoo");
  EXPECT_EQ(r.body, R"({"a":1})");
  EXPECT_EQ(r.content_type, "application/json");
  EXPECT_EQ(r.state_version, 1u);
}

TEST_F(BpmHttpTest, AudioById) {
  const std::string id = add_song("audio/wav", "RIFFdata");
  ASSERT_EQ(id, "a1");
  // The id ends at a "?" or a further "/", so all three targets find song a1.
  for (const auto* target : {"/audio/a1", "/audio/a1?x=2", "/audio/a1/extra"}) {
    const auto r = request("GET", target);
    EXPECT_EQ(r.status, 200) << target;
    ASSERT_TRUE(r.song) << target;
    EXPECT_EQ(std::string(r.song->begin(), r.song->end()), "RIFFdata");
    EXPECT_EQ(r.content_type, "audio/wav");
  }
  for (const auto* target : {"/audio/", "/audio/a2", "/audio/../a1"}) {
    const auto r = request("GET", target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.body, "no such audio");
  }
  // A song stored without a type is served as plain bytes. A type with a line break in it gives no
  // content type at all, so its second half cannot become a header of its own.
  EXPECT_EQ(request("GET", "/audio/" + add_song("", "x")).content_type, "application/octet-stream");
  EXPECT_EQ(request("GET", "/audio/" + add_song("audio/x\r\nSet-Cookie: a=b", "y")).content_type, std::nullopt);
}

TEST_F(BpmHttpTest, PadsHandedToTheFrontEnd) {
  EXPECT_EQ(request("GET", "/pads").status, 404);
  EXPECT_EQ(request("GET", "/pads").body, "not found");
  EXPECT_EQ(body_reads, 0);

  struct Case {
    std::optional<std::string> body;
    int status;
  };
  // Only the first row is JSON that can be handed on. The last is a quoted string whose single
  // byte is not valid UTF-8, and it is refused like broken syntax.
  const std::vector<Case> cases = {
      {"[1,{\"key\":\"n:1:60\"}]", 200}, {"not json", 400}, {"", 400}, {std::nullopt, 400}, {"\"\xff\"", 400},
  };
  for (const auto& c : cases) {
    body = c.body;
    const auto r = request("POST", "/pads");
    EXPECT_EQ(r.status, c.status) << c.body.value_or("(cut)");
    EXPECT_EQ(r.body, c.status == 200 ? "ok" : "bad json");
  }
  // Five bodies were posted but only the valid one may reach the front end, so a refused body must
  // leave no event behind.
  const auto events = shell.events_named("bpm-pads");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.dump(), "[1,{\"key\":\"n:1:60\"}]");
  EXPECT_EQ(request("PUT", "/pads").status, 404);
  EXPECT_EQ(request("GET", "/").status, 404);
}

}  // namespace
}  // namespace ksrn
