// The page's requests to the host's song players: what reaches the players and what the page gets back.
#include <gtest/gtest.h>

#include "shell/song_output.h"

namespace ksrn {
namespace {

// Records each call as a line; a play on the output "Gone" fails as a device would.
class FakeSongs : public SongOutput {
 public:
  // Holds the calls in the order made, one entry each; state() adds none, so a "state" request
  // leaves it empty.
  std::vector<std::string> calls;
  std::optional<std::string> play(const std::string& player, const std::string& song, const std::string& device,
                                  double position) override {
    // Recorded before the device is checked, so a play that fails still leaves its line: the
    // "Gone" case expects both a 400 and a call. std::to_string writes six decimals, so 12.5
    // becomes "12.500000".
    calls.push_back("play " + player + " " + song + " " + device + " " + std::to_string(position));
    if (device == "Gone") return std::string("no output device Gone");
    return std::nullopt;
  }
  void pause(const std::string& player) override { calls.push_back("pause " + player); }
  void seek(const std::string& player, double position) override {
    calls.push_back("seek " + player + " " + std::to_string(position));
  }
  void close(const std::string& player) override { calls.push_back("close " + player); }
  // One fixed player, whose values in field order come back as player, song, device, pcm, playing
  // and position in the "state" case's JSON.
  std::vector<SongPlayerState> state() override { return {{"c1.1", "a3", "Booth", "booth", true, 2.5}}; }
};

TEST(SongOps, RequestsReachThePlayersOrAreRefused) {
  struct Case {
    const char* op;
    const char* args;
    int status;
    std::string body;  // the reply text
    std::string call;  // what reached the players ("" for nothing)
  };
  // A position that is negative, a string or absent reaches the player as 0 and the play goes
  // ahead, whereas a missing player or song, or a device that is a number, is refused with 400
  // before any call.
  const Case cases[] = {
      {"play", R"({"player":"c1.1","song":"a3","device":"Booth","position":12.5})", 200, "null", "play c1.1 a3 Booth 12.500000"},
      {"play", R"({"player":"c1.1","song":"a3","device":"Booth","position":-4})", 200, "null", "play c1.1 a3 Booth 0.000000"},
      {"play", R"({"player":"c1.1","song":"a3","device":"Booth","position":"7"})", 200, "null", "play c1.1 a3 Booth 0.000000"},
      {"play", R"({"player":"c1.1","song":"a3","device":"Gone"})", 400, "no output device Gone", "play c1.1 a3 Gone 0.000000"},
      {"play", R"({"song":"a3","device":"Booth"})", 400, "no player", ""},
      {"play", R"({"player":"c1.1","device":"Booth"})", 400, "no song", ""},
      {"play", R"({"player":"c1.1","song":"a3","device":7})", 400, "no output device", ""},
      {"pause", R"({"player":"c1.1"})", 200, "null", "pause c1.1"},
      {"seek", R"({"player":"c1.1","position":40})", 200, "null", "seek c1.1 40.000000"},
      {"close", R"({"player":"c1.1"})", 200, "null", "close c1.1"},
      {"close", R"({})", 400, "no player", ""},
      {"rewind", R"({"player":"c1.1"})", 404, "unknown song operation rewind", ""},
      {"state", R"({})", 200, R"([{"player":"c1.1","song":"a3","device":"Booth","pcm":"booth","playing":true,"position":2.5}])", ""},
  };
  for (const auto& c : cases) {
    // A new fake for each case, so its calls hold nothing from the case before.
    FakeSongs songs;
    const BridgeReply r = song_op(songs, c.op, Json::parse(c.args));
    EXPECT_EQ(r.status, c.status) << c.op << " " << c.args;
    EXPECT_EQ(r.body, c.body) << c.op << " " << c.args;
    // Comparing the whole list also catches a repeated or extra call; an empty `call` means an
    // empty list, not a list of one empty string.
    EXPECT_EQ(songs.calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call})
        << c.op << " " << c.args;
  }
}

}  // namespace
}  // namespace ksrn
