// The shell's own commands through the dispatcher: texts, mini relay, reveal, pending path.
#include <gtest/gtest.h>

#include <future>

#include "app/dispatcher.h"
#include "app/pending_open_path.h"
#include "app/ui_strings.h"
#include "project/session_store.h"
#include "support/fake_shell.h"
#include "remote/remote_command_queue.h"

namespace ksrn {
namespace {

// Runs the program's real command table against a fake shell. Texts, mini state, queued commands
// and the light session are process-wide and outlive the fixture, so tests reset them or measure
// from the value they find.
class ShellCommandsTest : public ::testing::Test {
 protected:
  test::FakeShell shell;
  TaskPool pool{"test-pool", 1};
  // Declared after the pool it runs on, so it is destroyed first.
  Dispatcher dispatcher{build_command_table(), pool};

  // Sends one command and waits for its answer. The name must be a known one: otherwise the
  // expectation fails and f.get() has nothing to wait for.
  Answer call(const std::string& name, Json args = Json::object()) {
    std::promise<Answer> p;
    auto f = p.get_future();
    Call c;
    c.name = name;
    c.args = std::move(args);
    c.app = AppHandle(&shell);
    EXPECT_TRUE(dispatcher.dispatch(std::move(c), [&p](Answer a) { p.set_value(std::move(a)); }));
    return f.get();
  }
  // The answer is JSON as text, so tests can compare it byte for byte. seq is the state number the
  // caller already has: app is filled in only when the held state is newer.
  std::string mini_state(uint64_t seq) { return call("mini_state", {{"seq", seq}}).value.get<std::string>(); }
};

TEST_F(ShellCommandsTest, UiStringsReplaceTheWholeTableAndBlankTextsFallBack) {
  EXPECT_EQ(ui_string("native.cancel", "Cancel"), "Cancel");
  call("set_ui_strings", {{"strings", {{"native.cancel", "Abbrechen"}, {"native.quitNow", "  Beenden "}}}});
  EXPECT_EQ(ui_string("native.cancel", "Cancel"), "Abbrechen");
  EXPECT_EQ(ui_string("native.quitNow", "Quit"), "  Beenden ");  // untrimmed
  EXPECT_EQ(ui_string("NATIVE.CANCEL", "Cancel"), "Cancel");      // keys are case-sensitive

  call("set_ui_strings", {{"strings", {{"native.quitNow", "Beenden"}, {"native.openTitle", " \t\u3000"}}}});
  EXPECT_EQ(ui_string("native.cancel", "Cancel"), "Cancel");  // replaced, not merged
  EXPECT_EQ(ui_string("native.openTitle", "Open"), "Open");   // blank (Unicode space) falls back

  // One wrong entry fails the whole call while its arguments are decoded, before the table is
  // touched.
  const Answer bad = call("set_ui_strings", {{"strings", {{"native.quitNow", 3}}}});
  EXPECT_EQ(bad.error,
            "invalid args `strings` for command `set_ui_strings`: invalid type: integer `3`, expected a string");
  EXPECT_EQ(ui_string("native.quitNow", "Quit"), "Beenden");  // unchanged by the failed call
  set_ui_strings({});
}

// Texts that are only ever short are refused at decoding when oversized, before anything keeps or sends
// them: a single huge field used to cost the process many times its size and stay held.
TEST_F(ShellCommandsTest, OversizedShortTextsAreRefusedAtDecoding) {
  call("set_ui_strings", {{"strings", {{"native.quitNow", "Beenden"}}}});
  Json many = Json::object();
  // The loop includes kMaxUiStrings itself, so it makes 4097 entries, one over the limit.
  for (size_t i = 0; i <= kMaxUiStrings; ++i) many["native.k" + std::to_string(i)] = "x";
  // The ui string cases and the host are one over their limit, and the address is far over it:
  // 20,000,000 letters plus the slash give the 20000001 in the error.
  const struct {
    const char* command;
    Json args;
    std::string error;
  } cases[] = {
      {"set_ui_strings", {{"strings", {{"native.quitNow", std::string(kMaxUiStringBytes + 1, 'x')}}}},
       "invalid args `strings` for command `set_ui_strings`: invalid length 4097, expected a text of at most 4096 bytes"},
      {"set_ui_strings", {{"strings", {{std::string(kMaxUiStringKeyBytes + 1, 'k'), "x"}}}},
       "invalid args `strings` for command `set_ui_strings`: key: invalid length 257, expected a text of at most 256 "
       "bytes"},
      {"set_ui_strings", {{"strings", many}},
       "invalid args `strings` for command `set_ui_strings`: invalid length 4097, expected at most 4096 entries"},
      {"osc_send",
       {{"host", "127.0.0.1"}, {"port", 9}, {"address", "/" + std::string(20'000'000, 'a')}, {"args", Json::array()}},
       "invalid args `address` for command `osc_send`: invalid length 20000001, expected a text of at most 1024 bytes"},
      {"osc_send", {{"host", std::string(256, 'h')}, {"port", 9}, {"address", "/a"}, {"args", Json::array()}},
       "invalid args `host` for command `osc_send`: invalid length 256, expected a text of at most 255 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args).error, c.error) << c.command;
  EXPECT_EQ(ui_string("native.quitNow", "Quit"), "Beenden");  // the table is left as it was
  // At the bounds a call goes through.
  call("set_ui_strings", {{"strings", {{std::string(kMaxUiStringKeyBytes, 'k'), std::string(kMaxUiStringBytes, 'x')}}}});
  // The fallback is empty, so a match shows that the text was really stored under the longest key.
  EXPECT_EQ(ui_string(std::string(kMaxUiStringKeyBytes, 'k'), ""), std::string(kMaxUiStringBytes, 'x'));
  set_ui_strings({});
}

// Each file command is run once, and the dialog that the fake shell recorded is compared field by
// field with the texts set just before.
TEST_F(ShellCommandsTest, FileDialogsShowTheTextsOfTheLanguageInUseAndStartInTheLastProjectsFolder) {
  call("set_ui_strings", {{"strings",
                           {{"native.saveAsTitle", "Kestrune-Projekt speichern unter…"},
                            {"native.openTitle", "Kestrune-Projekt öffnen"},
                            {"native.projectFilter", "Kestrune-Projekt"},
                            {"native.toscTitle", "TouchOSC-Layout öffnen"},
                            {"native.toscFilter", " "},
                            {"native.save", "Speichern"},
                            {"native.open", "Öffnen"},
                            {"native.cancel", "Abbrechen"}}}});
  // The start folder is the session path without its last part: /shows/Gala 2027/Gala.ksrn gives
  // /shows/Gala 2027.
  store_light_session(R"({"v":3,"path":"/shows/Gala 2027/Gala.ksrn","dirty":false})");
  struct Case {
    const char* command;
    std::string title, filter, accept, folder;
  };
  const std::vector<Case> cases = {
      {"save_dialog", "Kestrune-Projekt speichern unter…", "Kestrune-Projekt", "Speichern", "/shows/Gala 2027"},
      {"open_dialog", "Kestrune-Projekt öffnen", "Kestrune-Projekt", "Öffnen", "/shows/Gala 2027"},
      // A blank text keeps the English one; the host picks the layout's folder.
      {"touchosc_pick", "TouchOSC-Layout öffnen", "TouchOSC layout", "Öffnen", ""},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so entry 0 is the dialog of this command.
    shell.file_dialogs_shown.clear();
    // No file answer is scripted, so the fake shell returns the empty path of a cancelled dialog
    // and the command passes it on.
    EXPECT_EQ(call(c.command).value, "") << c.command << ": cancelled";
    ASSERT_EQ(shell.file_dialogs_shown.size(), 1u) << c.command;
    const FileDialog& d = shell.file_dialogs_shown[0];
    EXPECT_EQ(d.title, c.title) << c.command;
    EXPECT_EQ(d.filter_name, c.filter) << c.command;
    EXPECT_EQ(d.accept_label, c.accept) << c.command;
    EXPECT_EQ(d.cancel_label, "Abbrechen") << c.command;
    EXPECT_EQ(d.folder, c.folder) << c.command;
  }
  // An untitled session (no path) or text that is no session: the host's home folder.
  for (const char* light : {R"({"v":3,"path":null})", "not json"}) {
    // Neither text yields a path, and the dialog must still open, with an empty folder.
    store_light_session(light);
    shell.file_dialogs_shown.clear();
    call("open_dialog");
    ASSERT_EQ(shell.file_dialogs_shown.size(), 1u);
    EXPECT_EQ(shell.file_dialogs_shown[0].folder, "") << light;
  }
  set_ui_strings({});
}

TEST_F(ShellCommandsTest, MiniStateAnswersClockSeqAndNewerStateOnly) {
  // Spelled out in full, key order included, because whole answers are compared as text. It is the
  // clock at rest.
  const std::string clock = R"({"frame":0,"pos":0,"fps":30,"running":false,"src":"clock"})";
  // With no state, app is null whatever seq is asked for (the empty text does not begin with "{"). The state is
  // process-wide and another case may have left one: an unstamped empty text clears it.
  call("mini_set_state", {{"json", ""}});
  const auto before = mini_state(0);
  // The number depends on what earlier cases pushed, so it is read here and later values are
  // counted from it.
  const uint64_t s0 = parse_json(before)->at("seq").get<uint64_t>();
  // The answer carries the number held, not the larger one asked for.
  EXPECT_EQ(mini_state(s0 + 5), "{\"clock\":" + clock + ",\"seq\":" + std::to_string(s0) + ",\"app\":null}");

  // The two leading spaces come back in the answer below: the text is put in as it was pushed, not
  // parsed and written anew.
  call("mini_set_state", {{"json", "  {\"a\": 1}"}});
  call("mini_set_state", {{"json", "  {\"a\": 1}"}});  // identical: seq moves once
  const uint64_t s1 = s0 + 1;
  // 0 is below s1, so the state is sent; the next call asks with s1 itself, has nothing newer to
  // get and receives null.
  EXPECT_EQ(mini_state(0), "{\"clock\":" + clock + ",\"seq\":" + std::to_string(s1) + ",\"app\":  {\"a\": 1}}");
  EXPECT_EQ(mini_state(s1), "{\"clock\":" + clock + ",\"seq\":" + std::to_string(s1) + ",\"app\":null}");

  // The first two are valid JSON but not objects, so app reads null, just as it does for the empty
  // text.
  for (const char* not_object : {"[1]", "42", ""}) {
    call("mini_set_state", {{"json", not_object}});
    EXPECT_EQ(parse_json(mini_state(0))->at("app"), nullptr) << not_object;
  }
  const uint64_t before_huge = parse_json(mini_state(0))->at("seq").get<uint64_t>();
  // One byte over the limit. The command answers null for a text it takes as well, so only the
  // unchanged seq shows that this one was ignored.
  EXPECT_EQ(call("mini_set_state", {{"json", std::string((64u << 20) + 1, 'x')}}).value, nullptr);
  EXPECT_EQ(parse_json(mini_state(0))->at("seq").get<uint64_t>(), before_huge);  // over 64 MiB: ignored

  EXPECT_EQ(call("mini_state", {{"seq", -1}}).error,
            "invalid args `seq` for command `mini_state`: invalid value: integer `-1`, expected u64");
}

TEST_F(ShellCommandsTest, MiniStatePushStampedBelowTheHeldOneIsDroppedAndAnswersTheHeldStamp) {
  // Asking with 0 gets the held state whatever its number, as long as one has been pushed.
  const auto app = [&] { return parse_json(mini_state(0))->at("app"); };
  const auto push = [&](const char* json, uint64_t stamp) { return call("mini_set_state", {{"json", json}, {"stamp", stamp}}).value; };
  // Stamp 0 is never taken: it reads the stamp held (the state is process-wide, so earlier cases may have raised it).
  const uint64_t h = push("{\"probe\":1}", 0).get<uint64_t>();
  // The probe text must not have become the state, or reading the stamp would itself change what
  // is tested.
  EXPECT_NE(app(), Json({{"probe", 1}}));
  struct Case {
    const char* json;
    uint64_t stamp;
    // The stamp held after the push: the pushed one when it was taken, the older held one when it
    // was dropped.
    uint64_t answer;
    const char* held_app;
    // Whether the state number rises. It does so only when the text changes, not each time a stamp
    // is taken.
    bool seq_up;
  };
  // The order matters: each case starts from the stamp and text the one before left behind. After
  // h + 2 is held, h + 1 is answered with h + 2 and the text stays {"ltc":1}.
  const Case cases[] = {
      {R"({"ltc":1})", h + 2, h + 2, R"({"ltc":1})", true},        // newer: taken
      {R"({"ltc":0})", h + 1, h + 2, R"({"ltc":1})", false},       // sent before it, arrived after: dropped
      {R"({"ltc":0})", h + 2, h + 2, R"({"ltc":1})", false},       // the same stamp again: dropped
      {R"({"ltc":1})", h + 3, h + 3, R"({"ltc":1})", false},       // newer with an equal text: taken, no new state
      {R"({"ltc":0})", h + 100, h + 100, R"({"ltc":0})", true},    // stamps may skip
  };
  for (const auto& c : cases) {
    // Read afresh for each case, so seq_up is judged against the state just before this push.
    const uint64_t seq = parse_json(mini_state(0))->at("seq").get<uint64_t>();
    // Failures print the stamp relative to h, since h itself varies with the cases run before.
    EXPECT_EQ(push(c.json, c.stamp), c.answer) << c.json << " at " << c.stamp - h;
    EXPECT_EQ(app(), parse_json(c.held_app).value()) << c.json << " at " << c.stamp - h;
    EXPECT_EQ(parse_json(mini_state(0))->at("seq").get<uint64_t>(), seq + (c.seq_up ? 1 : 0)) << c.json << " at " << c.stamp - h;
  }
  // An unstamped push keeps the last-writer rule and answers null; an oversized stamped text is ignored, stamp too.
  EXPECT_EQ(call("mini_set_state", {{"json", R"({"plain":1})"}}).value, nullptr);
  EXPECT_EQ(app(), Json({{"plain", 1}}));
  EXPECT_EQ(call("mini_set_state", {{"json", std::string((64u << 20) + 1, 'x')}, {"stamp", h + 200}}).value, nullptr);
  // Shows that the ignored push left its stamp behind: had h + 200 been held, h + 101 would be
  // dropped and the answer would be h + 200.
  EXPECT_EQ(push(R"({"after":1})", h + 101), h + 101);
}

TEST_F(ShellCommandsTest, MiniEditAndCmdRelayOnlyTextsOfAcceptedLength) {
  struct Case {
    const char* command;
    const char* key;
    size_t length;
    const char* event;  // nullptr: nothing emitted
  };
  // Each command is tried at its longest accepted length, one over it, and empty: 256 bytes for an
  // action, 1 MiB (1048576 bytes) for an edit.
  const Case cases[] = {
      {"mini_cmd", "action", 256, "web-remote-cmd"}, {"mini_cmd", "action", 257, nullptr},
      {"mini_cmd", "action", 0, nullptr},            {"mini_edit", "json", 1u << 20, "mini-edit"},
      {"mini_edit", "json", (1u << 20) + 1, nullptr}, {"mini_edit", "json", 0, nullptr},
  };
  for (const auto& c : cases) {
    shell.clear_events();
    const std::string text(c.length, 'a');
    // A refused text also answers null rather than an error, so the missing event is the only sign
    // of it.
    EXPECT_EQ(call(c.command, {{c.key, text}}).value, nullptr);
    const auto events = shell.events();
    if (!c.event) {
      EXPECT_TRUE(events.empty()) << c.command << " " << c.length;
      continue;
    }
    ASSERT_EQ(events.size(), 1u) << c.command << " " << c.length;
    EXPECT_EQ(events[0].event, c.event);
    EXPECT_EQ(events[0].payload, text);
    // An edit is addressed to the main window, while a remote command is emitted with an empty
    // label.
    EXPECT_EQ(events[0].label, std::string(c.event) == "mini-edit" ? "main" : "");
  }
}

TEST_F(ShellCommandsTest, MiniCmdQueuesWhenTheEventCannotBeEmittedUpTo64) {
  // Empties the process-wide queue first, so that the count below holds only what this test sends.
  take_remote_commands();
  shell.emit_fails = true;
  // Of the 70 actions the first 64 stay. A full queue turns new ones away and keeps the old, so
  // go64 to go69 are lost.
  for (int i = 0; i < 70; ++i) call("mini_cmd", {{"action", "go" + std::to_string(i)}});
  const auto queued = take_remote_commands();
  ASSERT_EQ(queued.size(), 64u);
  EXPECT_EQ(queued.front(), "go0");
  EXPECT_EQ(queued.back(), "go63");
}

TEST_F(ShellCommandsTest, MiniToggleOpensClosesAndReportsToMain) {
  // Closing a window that is not open changes nothing, so main hears no event.
  EXPECT_EQ(call("mini_toggle", {{"show", false}}).value, false);
  EXPECT_TRUE(shell.events().empty());
  // A null show counts as absent and toggles; the window is closed, so it opens.
  EXPECT_EQ(call("mini_toggle", {{"show", nullptr}}).value, true);
  ASSERT_EQ(shell.windows_opened.size(), 1u);
  EXPECT_EQ(shell.windows_opened[0].page, "mini.html");
  EXPECT_EQ(shell.windows_opened[0].title, "Kestrune \u00b7 Mini");
  EXPECT_EQ(call("mini_is_open").value, true);
  EXPECT_EQ(call("mini_toggle", {{"show", true}}).value, true);  // already open: shown again
  EXPECT_EQ(shell.windows_shown, std::vector<std::string>{"mini"});
  EXPECT_EQ(call("mini_toggle").value, false);  // absent show toggles
  EXPECT_EQ(call("mini_is_open").value, false);
  const auto events = shell.events_named("mini-window");
  // One event for the opening and one for the closing. Showing the window again while it was open
  // added none.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload, true);
  EXPECT_EQ(events[1].payload, false);
  EXPECT_EQ(events[0].label, "main");
}

TEST_F(ShellCommandsTest, RevealShowsTheFileAndRefusesOptionLikePaths) {
  EXPECT_EQ(call("reveal_in_finder", {{"path", "/tmp/My \"Show\".ksrn"}}).value, nullptr);
  EXPECT_EQ(call("reveal_in_finder", {{"path", "show.ksrn"}}).value, nullptr);
  EXPECT_EQ(call("reveal_in_finder", {{"path", ""}}).value, nullptr);
  // Quotes and relative names reach the shell unchanged, and the empty path becomes ".", the
  // current folder.
  EXPECT_EQ(shell.items_revealed, (std::vector<std::string>{"/tmp/My \"Show\".ksrn", "show.ksrn", "."}));
  EXPECT_EQ(call("reveal_in_finder", {{"path", "-n"}}).error, "open -R failed: a path may not begin with \"-\"");
  // The path with the leading dash was refused before the shell was asked, so nothing was added.
  EXPECT_EQ(shell.items_revealed.size(), 3u);
  // From here the fake shell answers with this error, and the command puts its own prefix before
  // it.
  shell.reveal_error = "No such file or directory";
  EXPECT_EQ(call("reveal_in_finder", {{"path", "/x/y"}}).error, "open -R failed: No such file or directory");
}

TEST_F(ShellCommandsTest, PendingOpenPathAnswersOnceThenNull) {
  // Stored outside the dispatcher, in a process-wide slot that the first call empties.
  put_pending_open_path("Show.KSRN");
  EXPECT_EQ(call("pending_open_path").value, "Show.KSRN");
  EXPECT_EQ(call("pending_open_path").value, nullptr);
}

}  // namespace
}  // namespace ksrn
