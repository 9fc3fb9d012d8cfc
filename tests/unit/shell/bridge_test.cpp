// The host-independent rules of the bridge: who may call, what a request becomes, what dialogs answer.
#include <brotli/decode.h>
#include <gtest/gtest.h>

#include "shell/asset_table.h"
#include "shell/bridge.h"
#include "shell/browser/request_guard.h"
#include "shell/browser/scripted_dialogs.h"
#include "support/fake_shell.h"
#include "util/json_limits.h"

namespace ksrn {
namespace {

// Exercises the layer between a page's HTTP request and a command handler without running a host.
// The guard decides by host, origin and token whether a request may pass; make_call then turns it
// into either a call or a ready error reply, and encode_answer turns the handler's answer back
// into a reply. Dialog requests are run against a fake shell or answered from a script. The last
// tests cover the embedded pages, including the choice between plain and Brotli bytes.
TEST(RequestGuard, HostOriginAndToken) {
  RequestGuard g{47001, "secret-token"};
  for (const char* ok : {"127.0.0.1:47001", "localhost:47001", "LOCALHOST:47001"}) EXPECT_TRUE(g.host_allowed(ok)) << ok;
  // The port is required and compared in full, so a missing port, a neighbouring one and one with
  // an extra digit are all refused.
  for (const char* bad : {"evil.example", "evil.example:47001", "127.0.0.1", "127.0.0.1:47002", "", "127.0.0.1:470011"})
    EXPECT_FALSE(g.host_allowed(bad)) << bad;
  // A request without an Origin header passes, but one whose header is present and empty does not.
  EXPECT_TRUE(g.origin_allowed(std::nullopt));
  EXPECT_TRUE(g.origin_allowed("http://127.0.0.1:47001"));
  EXPECT_TRUE(g.origin_allowed("http://localhost:47001"));
  for (const char* bad : {"http://evil.example", "null", "https://127.0.0.1:47001", "http://127.0.0.1:47002", ""})
    EXPECT_FALSE(g.origin_allowed(std::string_view(bad))) << bad;
  EXPECT_TRUE(g.token_matches("secret-token"));
  for (const char* bad : {"", "secret-tokem", "secret-token2", "secret-toke", "SECRET-TOKEN"}) EXPECT_FALSE(g.token_matches(bad));
  // An empty token matches nothing, not even an empty one, so a guard set up without a token lets
  // no one in.
  EXPECT_FALSE((RequestGuard{1, ""}.token_matches("")));
}

TEST(ScriptedDialogs, AnswersInOrderThenDefaults) {
  // Each dialog uses up one entry, whether or not it suits the dialog: the 3 is spent on a file
  // dialog and counts as cancelled. When the entries run out, messages answer 0 and file dialogs
  // an empty path.
  ScriptedDialogs d(R"([1, "Cancel", 5, "/tmp/a.ksrn", 3])");
  const MessageDialog m{"t", "m", {"Quit", "Cancel"}};
  EXPECT_EQ(d.message(m), 1);
  EXPECT_EQ(d.message(m), 1);   // by button text
  EXPECT_EQ(d.message(m), -1);  // no such button: dismissed
  EXPECT_EQ(d.file(), "/tmp/a.ksrn");
  EXPECT_EQ(d.file(), "");  // a number for a file dialog: cancelled
  EXPECT_EQ(d.message(m), 0);
  EXPECT_EQ(d.file(), "");
  // A script that cannot be parsed behaves like an empty one, giving the defaults.
  ScriptedDialogs broken("not json");
  EXPECT_EQ(broken.message(m), 0);
}

TEST(Bridge, RequestsBecomeCalls) {
  auto json_call = make_call("mini_state", {"/x", R"({"seq": 1, "seq": 2})", {{"content-type", "application/json"}}, "mini"}, {});
  ASSERT_TRUE(json_call.call);
  EXPECT_EQ(json_call.call->args, (Json{{"seq", 2}}));  // of duplicate keys the last counts
  EXPECT_EQ(json_call.call->label, "mini");

  // An empty body is no error: the command gets an empty object as its arguments.
  auto empty = make_call("quit_ack", {"/x", "", {}, "main"}, {});
  ASSERT_TRUE(empty.call);
  EXPECT_EQ(empty.call->args, Json::object());

  // The explicit length is needed because the text starts with a zero byte, where a plain C string
  // would end.
  auto raw = make_call("audio_chunk", {"/x", std::string("\0\1\2", 3), {{"content-type", "application/octet-stream"}, {"x-upload", "u1"}}, "main"}, {});
  ASSERT_TRUE(raw.call);
  EXPECT_EQ(raw.call->body, (Bytes{0, 1, 2}));
  // The header was stored in lower case and is found under another spelling, so the lookup ignores
  // case.
  EXPECT_EQ(raw.call->header("X-Upload"), "u1");

  auto array = make_call("audio_chunk", {"/x", "[1,2,3]", {{"content-type", "application/json"}}, "main"}, {});
  ASSERT_TRUE(array.call);
  EXPECT_EQ(array.call->args, Json::array({1, 2, 3}));

  // Not JSON, JSON nested past the readers' bound, or an audio_chunk array of more values than the bound
  // (each costs 16 bytes and more in memory): refused before any handler sees it.
  std::string deep;
  // The braces balance, so this is valid JSON and its depth of 100,000 is the sole reason to
  // refuse it.
  for (int i = 0; i < 100'000; ++i) deep += "{\"a\":";
  deep += "1" + std::string(100'000, '}');
  // One zero plus kMaxJsonValues - 1 more make exactly kMaxJsonValues elements; the array itself
  // counts as a value too, which puts the total one over the bound.
  std::string many = "[0";
  for (size_t i = 1; i < kMaxJsonValues; ++i) many += ",0";
  many += "]";
  for (const std::string& body : {std::string("{nope"), deep, many}) {
    // No content type is given, and the body is still read as JSON.
    auto bad = make_call("mini_state", {"/x", body, {}, "main"}, {});
    EXPECT_FALSE(bad.call);
    EXPECT_EQ(bad.reply.status, 400);
  }
  // Asked directly, the argument reader gives an empty object for a body it refuses, where
  // make_call answers with 400.
  EXPECT_EQ(request_args(deep), Json::object());

  // A raw body of exactly the cap is handed over; one byte more is refused by both hosts alike.
  const std::map<std::string, std::string> bytes{{"content-type", "application/octet-stream"}};
  EXPECT_TRUE(make_call("audio_chunk", {"/x", std::string(kMaxRawBody, 'a'), bytes, "main"}, {}).call);
  auto over = make_call("audio_chunk", {"/x", std::string(kMaxRawBody + 1, 'a'), bytes, "main"}, {});
  EXPECT_FALSE(over.call);
  EXPECT_EQ(over.reply.status, 413);
  EXPECT_EQ(over.reply.body, kBodyTooLargeText);
}

TEST(Bridge, AnswersBecomeReplies) {
  EXPECT_EQ(encode_answer(Answer::null()).body, "null");
  EXPECT_EQ(encode_answer(Answer::json("a\"b")).body, R"("a\"b")");
  const auto raw = encode_answer(Answer::raw({0, 255}));
  EXPECT_EQ(raw.content_type, "application/octet-stream");
  // The length keeps the leading zero byte, and FF has to come through unchanged: raw answers are
  // not repaired as UTF-8 the way JSON texts are.
  EXPECT_EQ(raw.body, std::string("\0\xff", 2));
  // A path named on the command line or a peer's text may hold bytes that are no UTF-8.
  EXPECT_EQ(encode_answer(Answer::json(Json{{"path", "/tmp/\xff.ksrn"}})).body, "{\"path\":\"/tmp/\xef\xbf\xbd.ksrn\"}");
  const auto err = encode_answer(Answer::fail("empty OSC host"));
  // A failed answer carries its message as plain text, without JSON quotes, so the status is what
  // tells it from a result.
  EXPECT_NE(err.status, 200);
  EXPECT_EQ(err.body, "empty OSC host");
}

// The page's own file dialogs (the fallback when the program's dialog command fails) get what the page asked for.
TEST(Bridge, PageFileDialogsCarryTheirNameFilterAndExtensions) {
  test::FakeShell shell;
  // Answers are handed out in order, the first to the save dialog and the second to the open
  // dialog.
  shell.file_answers = {"/shows/Gala.ksrn", "/shows/Encore.json"};
  const Json save{{"title", "Save"}, {"defaultName", "Gala.ksrn"}, {"filterName", "Show files"}, {"filters", {"ksrn", "json"}}};
  EXPECT_EQ(run_dialog_op(shell, "save", save).body, R"("/shows/Gala.ksrn")");
  EXPECT_EQ(run_dialog_op(shell, "open", Json{{"title", "Open"}, {"filterName", "Show files"}, {"filters", {"json"}}}).body,
            R"("/shows/Encore.json")");
  ASSERT_EQ(shell.file_dialogs_shown.size(), 2u);
  const FileDialog& s = shell.file_dialogs_shown[0];
  EXPECT_EQ(s.title, "Save");
  EXPECT_EQ(s.default_name, "Gala.ksrn");
  EXPECT_EQ(s.filter_name, "Show files");
  EXPECT_EQ(s.extensions, (std::vector<std::string>{"ksrn", "json"}));
  EXPECT_TRUE(s.accept_label.empty() && s.cancel_label.empty());  // the host's own buttons
  EXPECT_EQ(shell.file_dialogs_shown[1].filter_name, "Show files");
  EXPECT_EQ(shell.file_dialogs_shown[1].extensions, (std::vector<std::string>{"json"}));
}

TEST(AssetTable, PagesAndFallback) {
  EXPECT_EQ(load_asset("/").path, "index.html");
  EXPECT_EQ(load_asset("/mini.html").path, "mini.html");
  EXPECT_EQ(load_asset("/mini.html").content_type, "text/html");
  // An unknown path answers with the index page and sets the fallback flag, so a caller can tell
  // it from a real hit.
  const Asset missing = load_asset("/assets/missing-1.js");
  EXPECT_TRUE(missing.fallback);
  EXPECT_EQ(missing.path, "index.html");
  EXPECT_NE(missing.body.find("__ksrn/shell.js"), std::string::npos);
}

TEST(AssetTable, AnswersItsBrotliBytesToClientsThatAcceptThem) {
  const Asset plain = load_asset("/", "gzip, deflate");
  EXPECT_EQ(plain.encoding, "");
  const Asset br = load_asset("/", "gzip, deflate, br, zstd");
  EXPECT_EQ(br.encoding, "br");
  EXPECT_EQ(br.path, "index.html");
  std::string out(plain.body.size() + 1, '\0');
  // Holds the buffer's capacity going in and the decoded length coming out, so the comparison
  // below covers just the bytes written.
  size_t size = out.size();
  ASSERT_EQ(BrotliDecoderDecompress(br.body.size(), reinterpret_cast<const uint8_t*>(br.body.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  EXPECT_EQ(out.substr(0, size), plain.body);
}

TEST(AssetTable, AcceptEncodingBrotli) {
  // The coding name must be exactly br, in any letter case and with spaces around it. A quality of
  // zero refuses it however it is written, and "br" as a parameter value or as the start of a
  // longer name does not count.
  const std::pair<const char*, bool> cases[] = {
      {"gzip, deflate, br, zstd", true}, {"br", true},           {" BR ;q=0.5", true}, {"br;q=1", true},
      {"gzip, br;q=0", false},           {"br;q=0.000", false}, {"gzip, deflate", false},
      {"", false},                       {"brotli", false},     {"gzip;q=br", false},
  };
  for (const auto& [header, accepted] : cases) EXPECT_EQ(accepts_brotli(header), accepted) << header;
}

}  // namespace
}  // namespace ksrn
