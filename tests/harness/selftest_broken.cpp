// A test build of the "--selftest" entry whose cue-engine check always fails, so the tests see the failing
// report and exit status without any switch in the product.
#include <cstdlib>

#include "cues/selftest.h"

int main() {
  std::vector<ksrn::SelftestCheck> checks = ksrn::selftest_checks();
  for (auto& check : checks)
    if (check.name == "cue engine") check.run = [] { return ksrn::CheckOutcome{false, "broken in this test build"}; };
  std::_Exit(ksrn::selftest_main(checks));
}
