#include "cues/selftest.h"

namespace ksrn {

SelftestResult run_selftest() { return SelftestResult{"", 0}; }

}  // namespace ksrn
