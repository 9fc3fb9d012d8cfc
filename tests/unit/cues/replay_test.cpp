// The replay tool's script lines and its runner's handling of bad lines, time and the feedback input.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "cues/installed.h"
#include "cues/replay.h"
#include "cues/replay_script.h"
#include "osc/resolume_feedback.h"

namespace ksrn::test {
namespace {

// Checks replay scripts at two levels. read_replay_line turns one line into a ReplayLine, an error
// text, or nothing for blanks and comments; a Replay then runs whole scripts and writes its
// answers as JSON lines to the stream it was given. The run helper feeds it a string and returns
// nullopt on success or the message that stopped the script. The last two tests also touch state
// outside the Replay: the installed schedule and the clip feedback.
TEST(ReplayScript, Lines) {
  struct Case {
    const char* text;
    int64_t at;
    const char* verb;
    std::vector<std::string> tokens;
    const char* rest;
  };
  // tokens ends at a comment, while rest keeps everything after the verb as written, spaces and
  // '#' included. That is what lets JSON through: in the patch row the '#' follows a quote inside
  // a token, so it starts no comment.
  const Case cases[] = {
      {"0 ltc pos=10", 0, "ltc", {"pos=10"}, "pos=10"},
      {"  40\tltc  pos=10.5 jump   held  # comment", 40, "ltc", {"pos=10.5", "jump", "held"}, "pos=10.5 jump   held  # comment"},
      {"7 patch {\"a\": \"# not a comment\"}", 7, "patch", {"{\"a\":", "\"#", "not", "a", "comment\"}"},
       "{\"a\": \"# not a comment\"}"},
      {"12 ltc-release", 12, "ltc-release", {}, ""},
  };
  for (const auto& c : cases) {
    auto read = read_replay_line(c.text, 3);
    ASSERT_TRUE(std::holds_alternative<ReplayLine>(read)) << c.text;
    const auto& l = std::get<ReplayLine>(read);
    EXPECT_EQ(l.number, 3u);
    EXPECT_EQ(l.at_ms, c.at) << c.text;
    EXPECT_EQ(l.verb, c.verb) << c.text;
    EXPECT_EQ(l.tokens, c.tokens) << c.text;
    EXPECT_EQ(l.rest, c.rest) << c.text;
  }
  for (const char* skipped : {"", "   ", "# only a comment", "\t# x"})
    EXPECT_TRUE(std::holds_alternative<std::monostate>(read_replay_line(skipped, 1))) << skipped;
  // The time must be an unsigned whole number, so -5 and 1.5 are refused along with words. A time
  // alone is refused because the verb is missing.
  const std::pair<const char*, const char*> bad[] = {
      {"40", "expected '<ms> <verb> ...'"},
      {"ltc pos=1", "time is not a whole number of milliseconds: ltc"},
      {"-5 ltc", "time is not a whole number of milliseconds: -5"},
      {"1.5 ltc", "time is not a whole number of milliseconds: 1.5"},
  };
  for (const auto& [text, error] : bad) {
    auto read = read_replay_line(text, 1);
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << text;
    EXPECT_EQ(std::get<std::string>(read), error);
  }
}

TEST(ReplayScript, SettingsAndWords) {
  // pos= and position= stand side by side to show that a key is matched whole; the prefix "po"
  // finds neither.
  auto l = std::get<ReplayLine>(read_replay_line("0 x pos=1 position=2 jump /a/b i:3", 1));
  EXPECT_EQ(l.setting("pos"), "1");
  EXPECT_EQ(l.setting("position"), "2");
  EXPECT_EQ(l.setting("po"), std::nullopt);
  EXPECT_TRUE(l.has("jump"));
  EXPECT_FALSE(l.has("held"));
  // words() leaves out the key=value tokens and keeps the rest in order; i:3 has no '=' and stays.
  EXPECT_EQ(l.words(), (std::vector<std::string>{"jump", "/a/b", "i:3"}));
  EXPECT_EQ(replay_number("1e3"), 1000.0);
  EXPECT_TRUE(std::isnan(*replay_number("nan")));
  // The whole text has to be a number; a valid start such as the 1 is not enough.
  EXPECT_EQ(replay_number("1x"), std::nullopt);
  EXPECT_EQ(replay_integer("12"), 12);
  // Too large for int64_t, so there is no value, not a clamped one.
  EXPECT_EQ(replay_integer("99999999999999999999"), std::nullopt);
}

std::optional<std::string> run(Replay& r, const std::string& script) {
  std::istringstream in(script);
  return r.run(in);
}

// Blank lines count in the numbering: the second script opens with one, so its bad line is the
// third. An i: argument has to fit 32 bits, which 99999999999 does not.
TEST(ReplayRunner, BadLinesStopWithTheirNumber) {
  const std::pair<const char*, const char*> cases[] = {
      {"0 nosuch\n", "line 1: unknown verb: nosuch"},
      {"\n50 ltc pos=1\n40 ltc pos=2\n", "line 3: time goes back: 40 after 50"},
      {"0 ltc speed=1\n", "line 1: missing pos="},
      {"0 ltc pos=abc\n", "line 1: pos= and speed= take numbers"},
      {"0 clock frame=-1\n", "line 1: missing frame= (a whole number, 0 or more)"},
      {"0 resolume nothing\n", "line 1: missing OSC address"},
      {"0 resolume /composition/x i:1 q:2\n", "line 1: not an argument (i:N, f:X, s:TEXT, T, F): q:2"},
      {"0 resolume /composition/x i:99999999999\n", "line 1: not an argument (i:N, f:X, s:TEXT, T, F): i:99999999999"},
      {"0 install {not json\n", "line 1: not JSON"},
      {"0 takeover now\n", "line 1: takeover takes no tokens: now"},
  };
  for (const auto& [script, error] : cases) {
    std::ostringstream out;
    // A new Replay for each script, because the check for time going back remembers the last time
    // seen.
    Replay r(out, ReplayOptions{false});
    EXPECT_EQ(run(r, script), std::optional<std::string>(error)) << script;
  }
}

// A document the reader refuses, or a patch that does not apply, is an answer and not a script
// error. It is written with the time of its line and the run goes on, so the result is nullopt.
TEST(ReplayRunner, InstallAnswersAndReaderErrorsAreLines) {
  std::ostringstream out;
  Replay r(out, ReplayOptions{false});
  EXPECT_EQ(run(r, "0 install {\"folders\":[{\"id\":\"F\",\"clips\":[{\"id\":\"a\",\"frame\":1}]}]}\n"
                   "5 install {\"folders\":7}\n"
                   "9 patch {\"gen\":\"x\",\"base\":1,\"seq\":2,\"folders\":[]}\n"),
            std::nullopt);
  std::istringstream lines(out.str());
  std::string first, second, third;
  std::getline(lines, first);
  std::getline(lines, second);
  std::getline(lines, third);
  EXPECT_EQ(first, R"({"t":0,"install":1})");
  // Only the start is compared, which leaves the reader's wording to the reader's own tests.
  EXPECT_NE(second.find(R"({"t":5,"error":")"), std::string::npos) << second;
  EXPECT_EQ(third, R"({"t":9,"error":"base"})");
  // The installed schedule is not owned by the Replay and would otherwise still be there for the
  // next test.
  clear_installed_schedule();
}

TEST(ReplayRunner, FeedbackLinesAreStampedWithVirtualTime) {
  std::ostringstream out;
  Replay r(out, ReplayOptions{false});
  const std::string clip = "/composition/layers/1/clips/2";
  ASSERT_EQ(run(r, "100 resolume " + clip + "/connected i:3\n"), std::nullopt);
  // The virtual time after the line at 100 ms; the checks below measure against it.
  const MonoTime at = r.now();
  EXPECT_EQ(clip_is_connected(clip), 1);
  EXPECT_TRUE(clip_connected_since(clip, at - std::chrono::milliseconds(1)));
  // "Since" is strict: a change stamped exactly at the given moment does not count, but one
  // millisecond earlier it does.
  EXPECT_FALSE(clip_connected_since(clip, at));
  // f:1 ends the connected state that i:3 began. It is stamped 50 ms after the saved moment, so it
  // counts as later.
  ASSERT_EQ(run(r, "150 resolume " + clip + "/connected f:1\n"), std::nullopt);
  EXPECT_TRUE(clip_disconnected_since(clip, at));
  EXPECT_EQ(clip_state_since(clip, r.now()), 2);
}

}  // namespace
}  // namespace ksrn::test
