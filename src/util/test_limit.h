#pragma once
// Limits that tests lower through an environment switch (KSRN_TEST_...), so that a case of a slow or
// crowding peer runs in seconds rather than at the real limit.
#include <cstdint>

namespace ksrn {

// The switch's value when it is a whole number above 0 and below `value`; otherwise `value`.
uint64_t lowered_by_test_switch(const char* name, uint64_t value);

}  // namespace ksrn
