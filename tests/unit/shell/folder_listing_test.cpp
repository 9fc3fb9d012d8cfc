// The folder listing behind the browser host's page dialogs: what a dialog shows of a folder, and how a
// path the page sends is refused.
#include "shell/browser/folder_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "support/temp_dir.h"

namespace ksrn {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names(const FolderListing& l) {
  std::vector<std::string> out;
  for (const auto& e : l.entries) out.push_back((e.folder ? "/" : "") + e.name);
  return out;
}

// The error text of a listing made as a user without privileges: the super-user reads every folder, so a
// test run as root drops to "nobody" in a child process to see the refusal a user gets.
std::string error_as_user(const std::function<FolderListing()>& list) {
  if (geteuid() != 0) return list().error;
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    std::string text = "could not drop privileges";
    if (setgid(65534) == 0 && setuid(65534) == 0) text = list().error;
    (void)!write(fds[1], text.data(), text.size());
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(fds[0]);
  waitpid(child, nullptr, 0);
  return text;
}

class FolderListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::canonical(tmp.path()).string();
    tmp.file("Shows/gig.ksrn", "{}");
    tmp.file("b-set.KSRN", "{}");
    tmp.file("a-set.json", "[1]");
    tmp.file("notes.txt", "x");
    tmp.file(".hidden.ksrn", "{}");
    tmp.file(".cache/x", "");
    fs::create_directories(tmp / "archive");
    fs::create_symlink(tmp / "Shows", tmp / "linked");
    fs::create_symlink(tmp / "a-set.json", tmp / "latest.json");
    fs::create_symlink(tmp / "gone", tmp / "broken.ksrn");
  }
  test::TempDir tmp;
  std::string root;
};

TEST_F(FolderListingTest, FoldersFirstThenTheFilesOfTheDialogsExtensions) {
  struct Case {
    std::vector<std::string> extensions;
    std::vector<std::string> shown;
  } cases[] = {
      // Names in order without regard to case; a link counts as what it points to; hidden and dangling left out.
      {{"ksrn", "json"}, {"/archive", "/linked", "/Shows", "a-set.json", "b-set.KSRN", "latest.json"}},
      {{"txt"}, {"/archive", "/linked", "/Shows", "notes.txt"}},
      {{}, {"/archive", "/linked", "/Shows", "a-set.json", "b-set.KSRN", "latest.json", "notes.txt"}},
      {{"wav"}, {"/archive", "/linked", "/Shows"}},
  };
  for (const auto& c : cases) {
    const auto l = list_folder(root, c.extensions);
    EXPECT_EQ(l.error, "");
    EXPECT_EQ(names(l), c.shown) << c.extensions.size();
  }
  const auto l = list_folder(root, {"json"});
  EXPECT_EQ(l.path, root);
  EXPECT_EQ(l.parent, fs::path(root).parent_path().string());
  EXPECT_EQ(l.entries.back().size, 3u);  // latest.json: the size of the file it points to
  EXPECT_EQ(folder_listing_json(l)["entries"][0], (Json{{"name", "archive"}, {"folder", true}, {"size", 0}}));
}

TEST_F(FolderListingTest, PathsAreMadeCanonical) {
  // Through a link, a "..", a doubled slash and a trailing slash: one folder, named by its real path.
  for (const std::string& p : {root + "/linked", root + "/archive/../Shows", root + "//Shows/"}) {
    const auto l = list_folder(p, {"ksrn"});
    EXPECT_EQ(l.path, root + "/Shows") << p;
    EXPECT_EQ(l.parent, root) << p;
    EXPECT_EQ(names(l), std::vector<std::string>{"gig.ksrn"}) << p;
  }
  const auto top = list_folder("/", {});
  EXPECT_EQ(top.path, "/");
  EXPECT_EQ(top.parent, "");
}

TEST_F(FolderListingTest, TheHomeFolderWhenNoPathIsGiven) {
  const char* saved = std::getenv("HOME");
  const std::string home = saved ? saved : "";
  setenv("HOME", (root + "/Shows").c_str(), 1);
  const auto l = list_folder("", {"ksrn"});
  if (saved) setenv("HOME", home.c_str(), 1);
  else unsetenv("HOME");
  EXPECT_EQ(l.path, root + "/Shows");
  EXPECT_EQ(names(l), std::vector<std::string>{"gig.ksrn"});
}

TEST_F(FolderListingTest, BadPathsAreRefusedWithAText) {
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {"Shows", "folder path is not absolute: Shows"},
      {std::string("/tmp\0/x", 7), "folder path is not valid text"},
      {"/tmp/\xff", "folder path is not valid text"},
      {root + "/nothing", "cannot open folder " + root + "/nothing: No such file or directory (os error 2)"},
      {root + "/notes.txt", "not a folder: " + root + "/notes.txt"},
      {root + "/broken.ksrn", "cannot open folder " + root + "/broken.ksrn: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const auto l = list_folder(c.path, {});
    EXPECT_EQ(l.error, c.error);
    EXPECT_TRUE(l.entries.empty());
  }
}

// The extensions and the folder come from a page: a hostile list of extensions is refused, not checked
// against every entry, and a huge folder answers its first entries in name order and how many it left out.
TEST_F(FolderListingTest, ExtensionsAndAnsweredEntriesAreBounded) {
  std::vector<std::string> many(kMaxListingExtensions, "x");
  many.back() = "JSON";  // still matched without regard to case
  EXPECT_EQ(names(list_folder(root, many)), (std::vector<std::string>{"/archive", "/linked", "/Shows", "a-set.json", "latest.json"}));
  many.push_back("ksrn");
  const auto refused = list_folder(root, many);
  EXPECT_EQ(refused.error, "too many extensions: 65 (at most 64)");
  EXPECT_TRUE(refused.entries.empty());

  const fs::path big = tmp / "big";
  fs::create_directories(big);
  for (size_t i = 0; i < kMaxListedEntries + 5; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "s%06zu.ksrn", i);
    std::ofstream(big / name).put('x');
  }
  const auto l = list_folder(big.string(), {"ksrn"});
  ASSERT_EQ(l.entries.size(), kMaxListedEntries);
  EXPECT_EQ(l.left_out, 5u);
  EXPECT_EQ(l.entries.front().name, "s000000.ksrn");
  EXPECT_EQ(l.entries.back().name, "s009999.ksrn");
  EXPECT_EQ(folder_listing_json(l)["leftOut"], 5);
  EXPECT_FALSE(folder_listing_json(list_folder(root, {})).contains("leftOut"));
}

TEST_F(FolderListingTest, AFolderTheUserMayNotReadIsAnError) {
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  ASSERT_EQ(chmod((root + "/archive").c_str(), 0), 0);
  const std::string error = error_as_user([&] { return list_folder(root + "/archive", {}); });
  chmod((root + "/archive").c_str(), 0755);
  EXPECT_EQ(error, "cannot read folder " + root + "/archive: Permission denied (os error 13)");
}

}  // namespace
}  // namespace ksrn
