// The show service's routes, and the show fetch against a scripted leader on loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "backup/config.h"
#include "backup/flags.h"
#include "backup/show_fetch.h"
#include "backup/show_hash.h"
#include "backup/show_service.h"
#include "project/audio_store.h"
#include "project/session_store.h"
#include "util/utf8.h"

namespace ksrn {
namespace {

// Covers both ends of copying a show between machines. The serving side is tested by calling
// route_show_request directly, the fetching side by running fetch_show against a leader on
// loopback: FakeLeader speaks proper HTTP, RawLeader sends hand-written bytes. A show names its
// songs by id and announces each as content key and length, which the fetch checks before storing
// the song under a local id. The fixture restores the configuration but not the audio store, so
// the tests use song bytes of their own.
AudioData bytes_of(std::string_view s) { return std::make_shared<const AudioBytes>(s.begin(), s.end()); }

std::string store_song(std::string_view bytes, std::string mime) {
  AudioStoreLock lock;
  auto data = bytes_of(bytes);
  // data is passed without a move: the order in which arguments are evaluated is unspecified, and
  // the key is still read from it.
  return insert_audio(lock.store(), std::move(mime), data, content_key(*data));
}

// The form in which songs are announced and requested: the content key in hex, a dash, the length
// in bytes. A 29-byte song ends in "-29".
std::string ref_of(std::string_view bytes) { return hex16(content_key(*bytes_of(bytes))) + "-" + std::to_string(bytes.size()); }

class ShowServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BackupConfig c = backup_config_default();
    // The space in the name makes the routes depend on percent-decoding.
    c.group = "My Show";
    c.name = "Leader";
    store_backup_config(c);
  }
  void TearDown() override { store_backup_config(backup_config_default()); }
};

TEST(PercentEncode, GroupTexts) {
  // A space must become %20 and not a plus, because the show route does not read a plus as a
  // space.
  EXPECT_EQ(percent_encode("My Show"), "My%20Show");
  EXPECT_EQ(percent_encode("B\xC3\xBChne"), "B%C3%BChne");
  EXPECT_EQ(percent_encode("a-b.c_d~e+/"), "a-b.c_d~e%2B%2F");
}

TEST_F(ShowServiceTest, ShowOnlyForTheRightGroupAndWithASession) {
  const std::string a1 = store_song("song one for the show service", "audio/wav");
  const std::string light = R"({"v":3,"project":{"clips":["@@AUDIO:)" + a1 + R"(@@","@@AUDIO:a99999@@"]}})";
  store_light_session(light);
  // Refused in turn: a plus for the space, another letter case, no query, no group, and a path
  // that merely begins like the right one.
  for (const char* target : {"/show?g=My+Show", "/show?g=my%20show", "/show", "/show?x=1", "/shows?g=My%20Show"})
    EXPECT_EQ(route_show_request(target).status, 404) << target;
  for (const char* target : {"/show?g=My%20Show", "/show?a=1&g=My%20Show&b=2", "/show?g=My%20Show?g=x"}) {
    const ShowServiceReply r = route_show_request(target);
    ASSERT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.content_type, "application/json");
    const Json j = Json::parse(r.body);
    EXPECT_EQ(j["audio"].size(), 1u);  // the id missing from the store is left out
    EXPECT_EQ(j["audio"][a1]["f"], ref_of("song one for the show service"));
    EXPECT_EQ(j["audio"][a1]["mime"], "audio/wav");
    EXPECT_EQ(j["from"], "Leader");
    // The session text travels as a string, unchanged, so the receiver can work out the same
    // fingerprint as the one in sh.
    EXPECT_EQ(j["light"], light);
    EXPECT_EQ(j["sh"], hex16(show_fingerprint(light)));
    EXPECT_EQ(r.body.substr(0, 9), "{\"audio\":");
  }
}

TEST_F(ShowServiceTest, AudioByKeyAndLength) {
  const std::string bytes = "the bytes of a song served by key";
  store_song(bytes, "audio/x-\xC3\xBC");
  const std::string ref = ref_of(bytes);
  ShowServiceReply r = route_show_request("/audio/" + ref);
  ASSERT_EQ(r.status, 200);
  ASSERT_TRUE(r.song);
  EXPECT_EQ(std::string(r.song->begin(), r.song->end()), bytes);
  EXPECT_EQ(r.content_type, "");  // a MIME type that is not ASCII is left out
  std::string upper = ref;
  for (auto& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  // The key is read as a number, so capital hex digits and a leading plus still find the song.
  EXPECT_EQ(route_show_request("/audio/+" + upper).status, 200);
  // The entry with "0" appended has the right key but asks for 330 bytes instead of 33: key and
  // length must both match.
  for (const std::string& bad : std::vector<std::string>{"/audio/", "/audio/-5", "/audio/abc", "/audio/abc-", "/audio/abc-12-3",
                          "/audio/" + ref + "0", "/audio/zz-1", "/nothing"}) {
    const ShowServiceReply nf = route_show_request(bad);
    EXPECT_EQ(nf.status, 404) << bad;
    EXPECT_EQ(nf.body, "not found");
    EXPECT_EQ(nf.content_type, "text/plain; charset=UTF-8");
  }
}

// A large song loaded from a project joins the store before its key is worked out; peers still get it
// announced and served under its content key.
TEST_F(ShowServiceTest, SongWithKeyStillBeingWorkedOut) {
  std::string bytes(SongKey::kBesideFrom + 3, '\0');
  // i * 11 alone would repeat every 256 bytes; the second term shifts the pattern after each 509.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 11 + i / 509);
  std::string id;
  {
    AudioStoreLock lock;
    // Unlike store_song, this passes no key, so the requests below may come before it is known.
    id = insert_audio(lock.store(), "audio/wav", bytes_of(bytes));
  }
  store_light_session(R"({"v":3,"project":{"clips":["@@AUDIO:)" + id + R"(@@"]}})");
  // The announced reference has to be the final content key even now, since a peer checks the
  // downloaded bytes against it.
  EXPECT_EQ(Json::parse(route_show_request("/show?g=My%20Show").body)["audio"][id]["f"], ref_of(bytes));
  const ShowServiceReply r = route_show_request("/audio/" + ref_of(bytes));
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.song->size(), bytes.size());
}

// A leader whose answers the test scripts.
class FakeLeader {
 public:
  FakeLeader() {
    server_.Get("/show", [this](const httplib::Request&, httplib::Response& res) {
      if (show_status != 200) {
        res.status = show_status;
        return;
      }
      res.set_content(show, "application/json");
    });
    server_.Get(R"(/audio/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      // Counted on the server's thread and read by the tests, hence the atomic.
      ++song_requests;
      std::this_thread::sleep_for(std::chrono::milliseconds(song_pause_ms));
      // substr(7) drops "/audio/". A reference missing from songs is answered with an empty body
      // and status 200, because operator[] creates the entry.
      res.set_content(songs[req.path.substr(7)], "audio/wav");
    });
    // Binding before the thread starts means the port is known as soon as the constructor returns.
    port = uint16_t(server_.bind_to_any_port("127.0.0.1"));
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeLeader() {
    // stop() makes listen_after_bind return; without it the join would wait for ever.
    server_.stop();
    thread_.join();
  }
  // The server's thread reads these fields without a lock, so change them only while no fetch is
  // running.
  std::string show;
  int show_status = 200;
  std::map<std::string, std::string> songs;
  std::atomic<int> song_requests = 0;
  int song_pause_ms = 0;
  uint16_t port = 0;

 private:
  httplib::Server server_;
  std::thread thread_;
};

std::string show_answer(const std::map<std::string, std::string>& audio, const std::string& light, const std::string& from) {
  Json a = Json::object();
  for (const auto& [id, f] : audio) a[id] = Json{{"f", f}, {"mime", ""}};
  // sh is a fixed text, not the fingerprint of light: the fetch hands on what the leader reports.
  return Json{{"audio", a}, {"from", from}, {"light", light}, {"sh", "00000000000000ab"}}.dump();
}

TEST_F(ShowServiceTest, FetchDownloadsChecksAndRenames) {
  FakeLeader leader;
  const std::string song = "a song only the leader has, number " + std::to_string(::getpid());
  const std::string ref = ref_of(song);
  leader.songs[ref] = song;
  leader.show = show_answer({{"a7", ref}}, R"({"project":{"c":"@@AUDIO:a7@@"}})", "");
  const FetchResult r = fetch_show("127.0.0.1", leader.port, "Beat name");
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.payload["from"], "");
  EXPECT_EQ(r.payload["sh"], "00000000000000ab");
  EXPECT_EQ(r.payload["songs"], 1);
  // The sync state carries the name passed to fetch_show, while the payload keeps the empty one
  // from the answer.
  EXPECT_EQ(sync_state().dump(), R"({"from":"Beat name","songs":1,"state":"received"})");
  // The song is stored here under a local id, which the show now names, as "audio/mpeg" (no MIME given).
  std::string id;
  {
    // The lock is confined to this block so that it is released before the second fetch looks in
    // the same store.
    AudioStoreLock lock;
    id = *find_audio_id_by_key(lock.store(), content_key(*bytes_of(song)), song.size());
    EXPECT_EQ(find_audio(lock.store(), id)->mime, "audio/mpeg");
  }
  EXPECT_EQ(r.payload["light"], R"({"project":{"c":"@@AUDIO:)" + id + R"(@@"}})");
  // A second fetch finds the song present and downloads nothing.
  const FetchResult again = fetch_show("127.0.0.1", leader.port, "Beat name");
  EXPECT_EQ(again.payload["songs"], 0);
  // Still the one request made by the first fetch.
  EXPECT_EQ(leader.song_requests, 1);
}

TEST_F(ShowServiceTest, FetchFailures) {
  FakeLeader leader;
  const std::string song = "another leader song " + std::to_string(::getpid());
  const std::string ref = ref_of(song);
  struct Case {
    std::string served;  // what the leader sends for the song
    std::string error;
  };
  std::string altered = song;
  // Flipping one bit keeps the length, so only the content key can reveal it; the other two cases
  // already fail on length.
  altered[3] ^= 1;
  for (const Case& c : std::vector<Case>{{song.substr(1), "song " + ref + " incomplete"},
                                         {song + "x", "song " + ref + " incomplete"},
                                         {altered, "song " + ref + " damaged"}}) {
    // All cases share one reference, so a rejected song must stay out of the store: the next fetch
    // would find it present and report no error.
    leader.songs[ref] = c.served;
    leader.show = show_answer({{"a1", ref}}, R"({"project":{}})", "L");
    EXPECT_EQ(fetch_show("127.0.0.1", leader.port, "L").error, c.error);
  }
  // The cases follow the parts of a reference: no dash at all, then a key that is empty, not hex
  // or longer than 64 bits, then a length that is missing or not a number.
  for (const auto& [f, error] : std::vector<std::pair<std::string, std::string>>{
           {"abc", "bad audio ref"}, {"-5", "cannot parse integer from empty string"},
           {"xyz-5", "invalid digit found in string"}, {"11111111111111111-5", "number too large to fit in target type"},
           {"ab-", "bad length"}, {"ab-x", "bad length"}}) {
    leader.show = show_answer({{"a1", f}}, R"({"project":{}})", "L");
    EXPECT_EQ(fetch_show("127.0.0.1", leader.port, "L").error, error) << f;
  }
  // In turn: sh missing, sh given twice, sh not a string, text after the object, and no JSON at
  // all.
  for (const char* bad : {R"({"light":"x"})", R"({"sh":"1","light":"x","sh":"2"})", R"({"sh":1,"light":"x"})",
                          R"({"sh":"1","light":"x"} x)", "not json"}) {
    leader.show = bad;
    EXPECT_NE(fetch_show("127.0.0.1", leader.port, "L").error, "") << bad;
  }
  leader.show_status = 404;
  EXPECT_EQ(fetch_show("127.0.0.1", leader.port, "L").error, "HTTP/1.1 404 Not Found");
}

// A leader that answers one connection with bytes written by hand, each piece after its pause.
class RawLeader {
 public:
  explicit RawLeader(std::vector<std::pair<std::string, int>> pieces) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    // The address was bound with port 0, so the system chose the port and it has to be asked for.
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    thread_ = std::thread([this, pieces = std::move(pieces)] {
      // Takes a single connection. Each RawLeader needs a fetch to connect to it, or this call,
      // and with it the destructor's join, never returns.
      const int c = ::accept(fd_, nullptr, nullptr);
      std::string head;
      char buf[1024];
      // Reads up to the blank line that ends the request head before answering; a closed
      // connection or an error ends the loop too.
      for (ssize_t n; head.find("\r\n\r\n") == std::string::npos && (n = ::recv(c, buf, sizeof buf, 0)) > 0;)
        head.append(buf, size_t(n));
      for (const auto& [bytes, pause_ms] : pieces) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        // The fetch may hang up before the last piece. MSG_NOSIGNAL turns that into an error here
        // instead of a SIGPIPE that would end the test process.
        if (::send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) break;
      }
      ::close(c);
    });
  }
  ~RawLeader() {
    // The thread still uses fd_ for accept, so it is joined before the socket is closed.
    thread_.join();
    ::close(fd_);
  }
  uint16_t port = 0;

 private:
  int fd_ = -1;
  std::thread thread_;
};

// What a hostile or broken leader sends ends the fetch with an error text that is valid UTF-8, within the
// fetch's deadline, without downloading more than a song may hold.
TEST_F(ShowServiceTest, HostileLeaderAnswersEndTheFetchCleanly) {
  {
    RawLeader leader({{"HTTP/1.1 404 \xff\r\nContent-Length: 0\r\n\r\n", 0}});
    // The byte ff cannot occur in UTF-8 and comes back as U+FFFD, the replacement character.
    EXPECT_EQ(fetch_show("127.0.0.1", leader.port, "L").error, "HTTP/1.1 404 \xef\xbf\xbd");
  }
  FakeLeader leader;
  leader.show = "{\"sh\":\"1\",\"light\":\"\xff\"}";
  const std::string bad_utf8 = fetch_show("127.0.0.1", leader.port, "L").error;
  EXPECT_TRUE(bad_utf8.starts_with("[json.exception.parse_error")) << bad_utf8;
  // The parser's message can quote the input it failed on, so its text is checked as well.
  EXPECT_TRUE(is_valid_utf8(bad_utf8));
  // The brackets balance and the JSON is well formed; only the depth limit refuses it.
  leader.show = R"({"sh":"1","light":"x","audio":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  EXPECT_EQ(fetch_show("127.0.0.1", leader.port, "L").error, "nesting deeper than 64 levels");
  // A song announced larger than any upload is not asked for.
  leader.show = show_answer({{"a1", "00000000000000ab-18446744073709551615"}}, R"({"project":{}})", "L");
  // The length is 2^64 - 1, which still parses as a number, so the size check refuses it and not
  // "bad length".
  EXPECT_EQ(fetch_show("127.0.0.1", leader.port, "L").error, "song 00000000000000ab-18446744073709551615 too large");
  EXPECT_EQ(leader.song_requests, 0);
}

TEST_F(ShowServiceTest, ADrippedShowAnswerEndsAtTheDeadline) {
  ::setenv("KSRN_TEST_SHOW_DEADLINE_MS", "300", 1);
  std::vector<std::pair<std::string, int>> drip{{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{", 0}};
  // With the pauses the drip lasts 30 * 50 ms = 1.5 s, five times the 300 ms deadline, and
  // delivers only 31 of the 100 bytes promised.
  for (int i = 0; i < 30; ++i) drip.emplace_back(" ", 50);  // each byte well within the read time-out
  RawLeader leader(std::move(drip));
  EXPECT_EQ(fetch_show("127.0.0.1", leader.port, "L").error, "answer too slow");
  ::unsetenv("KSRN_TEST_SHOW_DEADLINE_MS");
}

// A leader announcing many songs, each sent well within its own time, cannot keep this machine fetching:
// the whole sync has one deadline, and the fetch ends there with its failure.
TEST_F(ShowServiceTest, ADrippingLeaderOfManySongsEndsAtTheSyncDeadline) {
  ::setenv("KSRN_TEST_SYNC_DEADLINE_MS", "600", 1);
  FakeLeader leader;
  leader.song_pause_ms = 100;
  std::map<std::string, std::string> audio;
  for (int i = 0; i < 200; ++i) {
    const std::string song = "dripped song " + std::to_string(i) + " of " + std::to_string(::getpid());
    // Every song is served with correct bytes, so nothing but the deadline can end this fetch.
    leader.songs[ref_of(song)] = song;
    audio["a" + std::to_string(i)] = ref_of(song);
  }
  leader.show = show_answer(audio, R"({"project":{}})", "L");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch_show("127.0.0.1", leader.port, "L").error, "sync too slow");
  // At 100 ms a song, one after another, about six fit into the 600 ms; all 200 would take 20 s.
  EXPECT_LT(leader.song_requests, 20);  // far from the 200 announced
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  ::unsetenv("KSRN_TEST_SYNC_DEADLINE_MS");
}

}  // namespace
}  // namespace ksrn
