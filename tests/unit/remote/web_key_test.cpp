// The access key file and the comparison.
#include "remote/web_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace ksrn {
namespace {

// Runs the key store on a file in a fresh temporary directory, then checks that comparison accepts
// nothing short of a full match.
TEST(WebKey, MadeOnceKeptOwnerOnlyAndReplacedWhenNotAKey) {
  char d[] = "/tmp/ksrn-key-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(d);
  const auto file = dir / "sub" / "web-key";
  const auto first = load_or_create_web_key(file);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 32u);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(load_or_create_web_key(file), first);
  // The temporary stream truncates the file and closes at the end of this statement, so the next
  // load finds five characters where the 32-character key was and has to make a new one.
  std::ofstream(file) << "short";
  const auto replaced = load_or_create_web_key(file);
  ASSERT_TRUE(replaced);
  EXPECT_NE(replaced, first);
  EXPECT_NE(new_web_key(), new_web_key());
}

TEST(WebKey, ComparisonNeedsTheWholeKey) {
  EXPECT_TRUE(equal_constant_time("abc", "abc"));
  EXPECT_FALSE(equal_constant_time("abc", "abd"));
  EXPECT_FALSE(equal_constant_time("abc", "ab"));
  EXPECT_FALSE(equal_constant_time("", "a"));
  EXPECT_FALSE(web_key_matches(""));
  EXPECT_TRUE(web_key_matches(web_access_key()));
}

}  // namespace
}  // namespace ksrn
