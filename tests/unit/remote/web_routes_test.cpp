// Route table, query decoding, timecode text and state body of the web remote, on fake sources.
#include "remote/web_routes.h"

#include <gtest/gtest.h>

#include <vector>

#include "remote/remote_assets.h"
#include "support/capability.h"

namespace ksrn {
namespace {

// Feeds request targets to the route function without a network and checks the reply it builds.
// The route helper wires fake sources with fixed texts, and their deliver callback records
// commands in the same struct that carries the reply, so a test can see both what was answered and
// what was passed on. The remaining tests call the pure text functions directly: query decoding,
// timecode text and the state body. Nothing is shared between tests, since the sources are built
// anew for each routed request.
struct Routed {
  WebReply reply;
  std::vector<std::string> delivered;
};

// Builds the sources and the request, routes once and returns the outcome. The sources' deliver
// callback holds a reference to the local result, which works because they are used and destroyed
// within this call.
Routed route(const std::string& target, const std::string& header_key = "", const std::string& if_none_match = "",
             uint64_t version = 0) {
  Routed out;
  WebSources s;
  s.clock_json = [] { return std::string(R"({"frame":1,"pos":1,"fps":25,"running":false,"src":"clock"})"); };
  s.tc_json = [] { return std::string(R"({"tc":"00:00:00:01"})"); };
  s.app_state = [] { return std::string(R"({"folders":[{"id":"f1"}]})"); };
  s.deliver = [&out](const std::string& t) { out.delivered.push_back(t); };
  s.win_page = [](const std::optional<std::string>&, const std::string& host) { return "WIN " + host; };
  s.key_ok = [](std::string_view k) { return k == "KEY"; };
  // Version 0 leaves the callback unset, so by default a request is routed with sources that offer
  // no state version.
  if (version) s.state_version = [version] { return version; };
  WebRequest req;
  req.if_none_match = if_none_match;
  req.target = target;
  req.peer_ip = "10.0.0.9";
  req.host = "10.0.0.2:8080";
  req.key_header = header_key;
  out.reply = route_web_request(req, s);
  return out;
}

TEST(WebRoutes, EachTargetGoesToItsRoute) {
  struct Case {
    std::string target;
    uint16_t status;
    std::string content_type;
    std::string body_prefix;
  };
  // Some routes match by prefix and others exactly: /tcpdump gets the timecode and /stateful the
  // state, while /winx and /WIN fall through to the main page. The firewall script is found
  // whatever the letter case, but a font name with a capital L is not.
  const std::vector<Case> cases{
      {"/", 200, "text/html; charset=utf-8", "<!DOCTYPE html>"},
      {"", 200, "text/html; charset=utf-8", "<!DOCTYPE html>"},
      {"/winx", 200, "text/html; charset=utf-8", "<!DOCTYPE html>"},
      {"/WIN", 200, "text/html; charset=utf-8", "<!DOCTYPE html>"},
      {"/win", 200, "text/html; charset=utf-8", "WIN 10.0.0.2:8080"},
      {"/win?x=1", 200, "text/html; charset=utf-8", "WIN"},
      {"/tcpdump?k=KEY", 200, "application/json", R"({"tc":)"},
      {"/clocks?k=KEY", 200, "application/json", R"({"frame":1)"},
      {"/tc", 403, "text/plain", "forbidden"},
      {"/clock?k=wrong", 403, "text/plain", "forbidden"},
      {"/cmdline?k=KEY", 200, "text/plain", "ok"},
      {"/cmd?action=play", 403, "text/plain", "forbidden"},
      {"/state", 403, "text/plain", "forbidden"},
      {"/stateful?k=KEY", 200, "application/json", R"({"clock":{"frame":1)"},
      {"/favicon.ico", 404, "text/plain", ""},
      {"/font/montserrat-Latin.woff2", 404, "text/plain", ""},
      {"/font/other.woff2", 404, "text/plain", ""},
      {"/win/other.bat", 404, "text/plain", ""},
      {"/win/KESTRUNE-RESOLUME-FIREWALL.BAT?dl=1", 200, "application/octet-stream", "<# :"},
  };
  for (const auto& c : cases) {
    const WebReply r = route(c.target).reply;
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.content_type, c.content_type) << c.target;
    EXPECT_TRUE(r.body.starts_with(c.body_prefix)) << c.target << ": " << r.body.substr(0, 40);
    EXPECT_FALSE(r.cacheable) << c.target;
  }
}

TEST(WebRoutes, FirewallScriptIsAnAttachmentWithCrlfLinesOnly) {
  const WebReply r = route("/win/Kestrune-Resolume-Firewall.bat").reply;
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.attachment, "Kestrune-Resolume-Firewall.bat");
  // Each line feed needs a carriage return right before it; a line feed at index 0 fails too, and
  // i > 0 keeps the look-back inside the string.
  for (size_t i = 0; i < r.body.size(); ++i)
    if (r.body[i] == '\n') {
      ASSERT_TRUE(i > 0 && r.body[i - 1] == '\r') << "bare LF at " << i;
    }
  // Converting text that already had CRLF ends would give CR CR LF, which passes the loop above,
  // so doubled returns are looked for separately.
  EXPECT_EQ(r.body.find("\r\r"), std::string::npos);
  EXPECT_NE(r.body.find("LocalSubnet"), std::string::npos);
}

TEST(WebRoutes, FontsAreServedWithADayOfCachingWhenEmbedded) {
  KSRN_NEEDS(remote_font("/font/montserrat-latin.woff2"), "fonts not embedded in this build");
  // The query must not take part in the font lookup: with ?v=2 the path still finds the same font.
  const WebReply r = route("/font/montserrat-latin.woff2?v=2").reply;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "font/woff2");
  EXPECT_TRUE(r.cacheable);
  EXPECT_EQ(r.body.substr(0, 4), "wOF2");
}

TEST(WebRoutes, ReviewPageCarriesTheReviewBodyClass) {
  const WebReply r = route("/review?x").reply;
  EXPECT_NE(r.body.find("<body class=\"review\">"), std::string::npos);
  // The plain body tag has to be gone, which shows the class was put into the existing tag and not
  // added as a second one.
  EXPECT_EQ(r.body.find("<body>"), std::string::npos);
}

TEST(WebRoutes, CommandsAreDeliveredInOrderOnlyWithTheKey) {
  struct Case {
    std::string target;
    std::string header;
    std::vector<std::string> delivered;
  };
  // These two straddle the length limit: an action of 256 characters is delivered whole, one of
  // 257 is dropped and not cut short.
  const std::string long257 = std::string(257, 'a'), long256 = std::string(256, 'b');
  // Of repeated actions all are delivered in order, but of repeated keys the first decides, so
  // k=KEY&k=x passes. In x=1?action=play the second question mark belongs to the value of x, so no
  // action is found. An empty action delivers nothing.
  const std::vector<Case> cases{
      {"/cmd?k=KEY&action=play&action=stop", "", {"play", "stop"}},
      {"/cmd?action=folder%3Af1&k=KEY", "", {"folder:f1"}},
      {"/cmd?action=a+b", "KEY", {"a b"}},
      {"/cmd?action=%zz&action=%4&k=KEY", "", {"%zz", "%4"}},
      {"/cmd?action=&k=KEY", "", {}},
      {"/cmd?k=KEY&action=" + long257, "", {}},
      {"/cmd?k=KEY&action=" + long256, "", {long256}},
      {"/cmd?x=1?action=play&k=KEY", "KEY", {}},
      {"/cmd?k=WRONG&action=play", "", {}},
      {"/cmd?k=KEY&k=x&action=play", "", {"play"}},
      {"/cmd?action=play", "WRONG", {}},
      {"/cmd", "KEY", {}},
  };
  for (const auto& c : cases) {
    const Routed r = route(c.target, c.header);
    EXPECT_EQ(r.delivered, c.delivered) << c.target;
  }
}

TEST(WebRoutes, QueryValuesDecodeByteByByte) {
  // A percent sign without two hex digits after it stays as it is: in %%41 the first one is
  // followed by "%4", so it is kept and %41 then gives A. Decoded bytes that form no valid UTF-8,
  // such as a lone FF or C3, become the replacement character.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"folder%3Af1", "folder:f1"}, {"a+b", "a b"},         {"%zz", "%zz"},       {"%4", "%4"},
      {"%", "%"},                   {"50%", "50%"},         {"%41%42", "AB"},     {"%e2%9c%93", "\u2713"},
      {"%ff", "\uFFFD"},            {"%C3", "\uFFFD"},      {"%%41", "%A"},       {"x%2", "x%2"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(decode_query_value(in), want) << in;
}

TEST(WebRoutes, TimecodeTextAddsTheOffsetAndNeverGoesBelowZero) {
  // 93079 frames at 25 per second are 3723 seconds and 4 frames, which is 1 h 2 min 3 s and frame
  // 4.
  EXPECT_EQ(timecode_text_json(93079, std::nullopt, 0, 25), R"({"tc":"01:02:03:04"})");
  EXPECT_EQ(timecode_text_json(0, std::nullopt, -10, 25), R"({"tc":"00:00:00:00"})");
  // When the optional offset is present it takes the place of the one after it: 100 - 50 = 50
  // frames, or 2 seconds at 25, and the 1000 is ignored.
  EXPECT_EQ(timecode_text_json(100, int64_t{-50}, 1000, 25), R"({"tc":"00:00:02:00"})");
  // A rate of 0 counts as 1 frame per second, so frame 5 reads as 5 seconds.
  EXPECT_EQ(timecode_text_json(5, std::nullopt, 0, 0), R"({"tc":"00:00:05:00"})");
  // Hours do not wrap at 24 and may take three digits: 360000 seconds are 100 hours.
  EXPECT_EQ(timecode_text_json(360000 * 30, std::nullopt, 0, 30), R"({"tc":"100:00:00:00"})");
  // The sum of these two would not fit in 64 bits, so just the start of the text is checked: an
  // answer must still come out.
  EXPECT_EQ(timecode_text_json(INT64_MAX, int64_t{INT64_MAX}, 0, 30).substr(0, 7), R"({"tc":")");
}

TEST(WebRoutes, StateBodyTakesOnlyTextsThatLookLikeObjects) {
  EXPECT_EQ(state_body("{}", "not json"), R"({"clock":{},"app":{"folders":[]}})");
  EXPECT_EQ(state_body("{}", ""), R"({"clock":{},"app":{"folders":[]}})");
  // The app text is judged by its opening brace and not parsed, so a broken object goes into the
  // body unchanged.
  EXPECT_EQ(state_body("{}", "{broken"), R"({"clock":{},"app":{broken})");
}

// A phone polling /state with its copy's validator downloads nothing until the pushed state changes; the
// key is checked first, and a copy of another version (or of another run's numbers) gets the whole state.
TEST(WebRoutes, StateAnswersNotModifiedWhileItsVersionHolds) {
  // The version becomes 16 hex digits, zero-padded, in a weak validator: 0x2a ends in 2a.
  const Routed first = route("/state?k=KEY", "", "", 0x2a);
  ASSERT_EQ(first.reply.status, 200);
  ASSERT_EQ(first.reply.etag, R"(W/"000000000000002a")");
  // A match may stand anywhere in a list of validators, and * matches whatever the version is. A
  // wrong key gives 403 even with a matching validator.
  const struct {
    std::string key, if_none_match;
    uint64_t version;
    uint16_t status;
  } cases[] = {
      {"KEY", R"(W/"000000000000002a")", 0x2a, 304},
      {"KEY", R"("000000000000002a")", 0x2a, 304},  // compared weakly
      {"KEY", R"(W/"1", W/"000000000000002a")", 0x2a, 304},
      {"KEY", "*", 0x2a, 304},
      {"KEY", R"(W/"000000000000002a")", 0x2b, 200},
      {"KEY", "", 0x2a, 200},
      {"wrong", R"(W/"000000000000002a")", 0x2a, 403},
  };
  for (const auto& c : cases) {
    const Routed r = route("/state?k=" + c.key, "", c.if_none_match, c.version);
    EXPECT_EQ(r.reply.status, c.status) << c.if_none_match << " " << c.version;
    if (c.status == 304) {
      EXPECT_EQ(r.reply.body, "");
    }
  }
  // The clock reply carries no validator even though the sources have a state version.
  EXPECT_FALSE(route("/clock?k=KEY", "", "*", 0x2a).reply.etag);
}

}  // namespace
}  // namespace ksrn
