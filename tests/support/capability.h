#pragma once
// A test that needs a capability of the machine (namespaces, embedded fonts) skips without it, reported to
// ctest as skipped. CI runs as root with everything installed: there (CI=true) the same cause fails the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace ksrn::test {

inline bool running_in_ci() {
  const char* ci = std::getenv("CI");
  return ci && std::string_view(ci) == "true";
}

}  // namespace ksrn::test

#define KSRN_NEEDS(capable, why)                                            \
  do {                                                                      \
    if (!(capable)) {                                                       \
      if (::ksrn::test::running_in_ci()) FAIL() << (why) << " (under CI)"; \
      GTEST_SKIP() << (why);                                                \
    }                                                                       \
  } while (0)
