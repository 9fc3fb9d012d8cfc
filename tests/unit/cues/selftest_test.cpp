// The self-test's report: its form, the two engine-facing checks on the real decoder and engine, and a
// run with one broken check.
#include <gtest/gtest.h>

#include <regex>

#include "cues/selftest.h"

namespace ksrn {
namespace {

TEST(Selftest, DecoderAndEngineChecksPass) {
  const CheckOutcome ltc = selftest_ltc_decode();
  EXPECT_TRUE(ltc.passed) << ltc.detail;
  // The decoder may need the first frames to lock in; at least 95 of the 100, in order, measured at 25 fps.
  EXPECT_TRUE(std::regex_match(ltc.detail, std::regex("(9[5-9]|100) frames, measured 25\\.00 fps"))) << ltc.detail;
  const CheckOutcome engine = selftest_cue_engine();
  EXPECT_TRUE(engine.passed) << engine.detail;
  EXPECT_EQ(engine.detail, "1 clip → 1 send");
}

TEST(Selftest, ReportFormAndAFailingCheck) {
  std::vector<SelftestCheck> checks = selftest_checks();
  ASSERT_EQ(checks.size(), 6u);
  const SelftestReport ok = run_selftest(checks);
  std::vector<std::string> lines;
  std::string line;
  for (char ch : ok.report) {
    if (ch == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += ch;
    }
  }
  ASSERT_EQ(lines.size(), 10u) << ok.report;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("Kestrune 3\\.1\\.1 selftest — \\S+ \\S+ — \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC")))
      << lines[0];
  const char* names[] = {"ltc decode", "cue engine", "autosave write", "osc send", "backup socket", "network"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(lines[1 + i].rfind(std::string("OK    ") + names[i] + "  ", 0), 0u) << lines[1 + i];
  EXPECT_EQ(lines[7].rfind("INFO  audio inputs (", 0), 0u);
  EXPECT_EQ(lines[8].rfind("INFO  midi inputs: ", 0), 0u);
  EXPECT_EQ(lines[9], "RESULT: ALL OK");
  EXPECT_EQ(ok.failed, 0u);

  checks[1].run = [] { return CheckOutcome{false, "2 sends"}; };
  const SelftestReport bad = run_selftest(checks);
  EXPECT_EQ(bad.failed, 1u);
  EXPECT_NE(bad.report.find("\nFAIL  cue engine  2 sends\n"), std::string::npos);
  EXPECT_NE(bad.report.find("\nRESULT: FAILURES\n"), std::string::npos);
}

}  // namespace
}  // namespace ksrn
