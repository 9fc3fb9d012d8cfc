#pragma once
// The "--selftest" run: checks of LTC decoding, the cue engine, the atomic file writer, the OSC send path,
// the backup socket and the network, plus the audio and MIDI inputs on offer, as a report for a person.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ksrn {

struct CheckOutcome {
  bool passed = false;
  std::string detail;
};

struct SelftestReport {
  std::string report;  // header, six check lines, two INFO lines, result line
  uint32_t failed = 0;
};

// The checks in report order; tests replace one to show a failing run.
struct SelftestCheck {
  std::string name;
  std::function<CheckOutcome()> run;
};
std::vector<SelftestCheck> selftest_checks();

// Appends "OK    name  detail" or "FAIL  name  detail" (counting the failure).
void selftest_report_line(std::string& report, uint32_t& failed, const std::string& name, CheckOutcome outcome);

CheckOutcome selftest_ltc_decode();
CheckOutcome selftest_cue_engine();

SelftestReport run_selftest(const std::vector<SelftestCheck>& checks);
SelftestReport run_selftest();

// The process entry's part: runs the self-test, writes the report to "Kestrune-selftest.txt" in the
// temporary folder (written beside and renamed, so a planted link there is replaced, never followed),
// prints it and the "(report: <path>)" line; answers the exit status (1 when a check failed).
int selftest_main();
// The same with other checks (a test build that breaks one).
int selftest_main(const std::vector<SelftestCheck>& checks);

}  // namespace ksrn
