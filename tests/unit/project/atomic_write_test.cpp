#include "util/atomic_write.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_dir.h"

namespace ksrn {
namespace {

using test::slurp;
using test::spit;
using test::TempDir;
namespace fs = std::filesystem;

TEST(PrevPath, NamesTheCopyBesideTheFile) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/d/project.json", "/d/project.prev.json"},
      {"/d/state.json", "/d/state.prev.json"},
      {"/d/a.b.c", "/d/a.b.prev.c"},
      {"/d/notes", "/d/notes.prev."},
      {"/d/.hidden", "/d/.hidden.prev."},
      {"/d/trailing.", "/d/trailing.prev."},
  };
  for (const auto& c : cases) EXPECT_EQ(prev_path(c.in), fs::path(c.out)) << c.in;
}

TEST(WriteAtomic, KeepsThePreviousContentWhenAsked) {
  TempDir dir;
  const fs::path x = dir / "x.json";
  ASSERT_TRUE(write_atomic(x, "one", true).ok());
  EXPECT_FALSE(fs::exists(dir / "x.prev.json"));  // nothing to keep yet
  ASSERT_TRUE(write_atomic(x, "two", true).ok());
  EXPECT_EQ(slurp(x), "two");
  EXPECT_EQ(slurp(dir / "x.prev.json"), "one");
  // Without the flag an existing previous copy stays as it was.
  ASSERT_TRUE(write_atomic(x, "three", false).ok());
  EXPECT_EQ(slurp(dir / "x.prev.json"), "one");
  // Empty content is a valid (empty) file; no temporary file stays behind.
  ASSERT_TRUE(write_atomic(x, "", false).ok());
  EXPECT_EQ(fs::file_size(x), 0u);
  for (const auto& e : fs::directory_iterator(dir.path())) EXPECT_FALSE(e.path().extension() == ".tmp") << e.path();
}

TEST(WriteAtomic, MissingFolderFailsAndCreatesNothing) {
  TempDir dir;
  const auto st = write_atomic(dir / "nope/x.json", "data", true);
  EXPECT_EQ(st.error, "No such file or directory (os error 2)");
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_EQ(write_atomic("x.json", "data", false).error, "no folder");
}

TEST(WriteAtomic, RenameThatKeepsFailingLeavesTargetAndNoTemporaryFile) {
  TempDir dir;
  // A non-empty folder in the way of the target: every rename fails with EISDIR.
  fs::create_directories(dir / "x.json/inside");
  const auto st = write_atomic(dir / "x.json", "data", false);
  EXPECT_EQ(st.error, "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(dir / "x.json"));
  EXPECT_FALSE(fs::exists(dir / (".x.json." + std::to_string(::getpid()) + ".tmp")));
}

// A writer killed at any moment leaves the old or the new file whole, never a torn one.
TEST(WriteAtomic, KilledWriterNeverLeavesATornFile) {
  TempDir dir;
  const fs::path target = dir / "project.json";
  const std::string a(3 << 20, 'a');
  const std::string b(3 << 20, 'b');
  ASSERT_TRUE(write_atomic(target, a, true).ok());
  for (int trial = 0; trial < 12; ++trial) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) (void)write_atomic(target, i % 2 ? a : b, true);
    }
    ::usleep(2000 + trial * 1500);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string content = slurp(target);
    EXPECT_TRUE(content == a || content == b) << "target is torn, size " << content.size();
    // The previous copy is refreshed before the rename: a kill in between may leave none, never a torn one.
    if (fs::exists(prev_path(target))) {
      const std::string prev = slurp(prev_path(target));
      EXPECT_TRUE(prev == a || prev == b) << "previous copy is torn, size " << prev.size();
    }
  }
}

}  // namespace
}  // namespace ksrn
