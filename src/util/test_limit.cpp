/*
 * Lets an environment variable lower a limit but never raise it; zero or partly numeric text
 * changes nothing.
 */
#include "util/test_limit.h"

#include <cstdlib>

namespace ksrn {

uint64_t lowered_by_test_switch(const char* name, uint64_t value) {
  const char* env = std::getenv(name);
  if (!env) return value;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(env, &end, 10);
  return end != env && *end == '\0' && v > 0 && v < value ? v : value;
}

}  // namespace ksrn
