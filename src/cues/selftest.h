#pragma once
// The "--selftest" run: checks of decoding, the engine, file writing, sockets and devices.
#include <string>

namespace ksrn {

struct SelftestResult {
  std::string report;  // one line per check, "OK    " or "FAIL  " first
  int failed = 0;
};

SelftestResult run_selftest();

}  // namespace ksrn
