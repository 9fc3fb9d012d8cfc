// The follow states are kept in IdLess order and walked in it (pauses, the follows' sources), so it must be
// exactly the byte order of std::string, whatever the ids hold and however long they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cues/id_less.h"

namespace ksrn {
namespace {

using namespace std::string_literals;

TEST(IdLess, OrdersIdsAsTheirBytes) {
  const std::vector<std::string> ids = {
      "", "a", "ab", "ab\0"s, "ab\0x"s, "ab\0\0\0\0\0\0"s, "ab\0\0\0\0\0\0\0"s, "abcdefg", "abcdefgh",
      "abcdefgh\0"s, "abcdefghi", "abcdefgi", "abcdefhh", "b", "\x7f", "\x80", "\xff", "\xff\xff\xff\xff\xff\xff\xff\xff\x01",
      "col1#g5", "col12#g5", "col12#g15", "col12#g16", "col120#g1", "3f2b9c1e-7d4a-4c2e-9f61-0a8b7c6d5e4f#g2",
      "3f2b9c1e-7d4a-4c2e-9f61-0a8b7c6d5e4f#g10",
  };
  const IdLess less;
  for (const auto& a : ids)
    for (const auto& b : ids)
      EXPECT_EQ(less(a, b), a < b) << testing::PrintToString(a) << " < " << testing::PrintToString(b);
}

}  // namespace
}  // namespace ksrn
