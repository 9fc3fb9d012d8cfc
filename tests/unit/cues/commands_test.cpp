// The schedule commands as the dispatcher runs them: a reader's first failure comes back inside the
// extraction text of the argument it belongs to, a patch against another base answers "base".
#include <gtest/gtest.h>

#include "cues/installed.h"
#include "support/command_call.h"

namespace ksrn {
namespace {

// Runs the schedule commands by name with JSON arguments and checks the value or error text that
// comes back. One test feeds documents the reader must reject and then checks that none was
// installed. The other installs, repeats, patches and clears a single schedule, so its calls
// depend on their order: a patch is accepted only when its base equals the installed seq.
Answer call(const std::string& name, Json args) { return test::call_command(name, std::move(args)); }

TEST(CueCommands, ReaderFailuresInsideTheExtractionText) {
  struct Case {
    const char* command;
    const char* key;
    const char* doc;
    const char* reason;
  };
  const Case cases[] = {
      {"ltc_set_schedule", "schedule", R"({"folders": [{}]})", "missing field `id`"},
      {"ltc_set_schedule", "schedule", R"({"folders": [{"id": "f", "clips": [{"id": "c", "frame": 12.0}]}]})",
       "invalid type: floating point `12.0`, expected i64"},
      {"ltc_set_schedule", "schedule", R"("x")", "invalid type: string \"x\", expected struct Schedule"},
      {"ltc_patch_schedule", "patch", R"({"gen": "g", "base": -1})", "invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) {
    const Answer a = call(c.command, Json{{c.key, Json::parse(c.doc)}});
    ASSERT_FALSE(a.ok()) << c.doc;
    EXPECT_EQ(a.error, std::string("invalid args `") + c.key + "` for command `" + c.command + "`: " + c.reason);
  }
  // A rejected document must leave nothing behind, not even an empty schedule.
  EXPECT_EQ(current_schedule(), nullptr);
}

TEST(CueCommands, InstallCountsAndPatchBase) {
  const Json doc = Json::parse(R"({"gen": "g", "seq": 4, "folders": [{"id": "f", "clips": [{"id": "c", "frame": 1}]}]})");
  EXPECT_EQ(call("ltc_set_schedule", Json{{"schedule", doc}}).value, 1);
  EXPECT_EQ(call("ltc_set_schedule", Json{{"schedule", doc}}).value, 0);  // same generation, not newer
  // Seq 5 is newer than the installed 4, but base 3 does not match it, so the patch is refused and
  // the schedule stays at 4 for the next call.
  const Answer stale = call("ltc_patch_schedule", Json{{"patch", Json::parse(R"({"gen": "g", "base": 3, "seq": 5, "folders": [{"id": "f"}]})")}});
  EXPECT_EQ(stale.error, "base");
  const Answer ok = call("ltc_patch_schedule", Json{{"patch", Json::parse(R"({"gen": "g", "base": 4, "seq": 5, "folders": [{"id": "f", "remove": ["c:c"]}]})")}});
  ASSERT_TRUE(ok.ok()) << ok.error;
  EXPECT_EQ(ok.value, 0);
  EXPECT_TRUE(call("ltc_clear_schedule", Json::object()).ok());
  // The installed schedule outlives a call, so clearing it also keeps it out of later tests.
  EXPECT_EQ(current_schedule(), nullptr);
}

}  // namespace
}  // namespace ksrn
