// The lock of the first launch and the hand-over of a later launch's file over the local socket.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <future>
#include <mutex>

#include "platform/single_instance.h"
#include "support/temp_dir.h"

namespace ksrn {
namespace {

using namespace std::chrono_literals;

TEST(LaterLaunch, OnlyTheFirstHoldsTheLockUntilItEnds) {
  test::TempDir dir;
  const auto folder = dir / "data" / "com.vantorel.kestrune";  // made when missing
  {
    auto first = InstanceLock::claim(folder);
    ASSERT_TRUE(first.lock) << first.error;
    const auto second = InstanceLock::claim(folder);
    EXPECT_FALSE(second.lock);
    EXPECT_EQ(second.error, "") << "held by another: not an error";
  }
  EXPECT_TRUE(InstanceLock::claim(folder).lock) << "free again once the first has ended";

  dir.file("taken", "a file where the folder should be");
  EXPECT_NE(InstanceLock::claim(dir / "taken").error, "") << "a lock file that cannot be made is an error";
}

TEST(LaterLaunch, PathsReachTheFirstLaunchAndAnEmptyRequestAsksToShow) {
  test::TempDir dir;
  const auto socket = dir / "instance.sock";
  dir.file("instance.sock", "left by a program that crashed");
  std::mutex mu;
  std::vector<std::vector<std::string>> got;
  std::string error;
  auto listener = HandOverListener::start(socket, [&](const std::vector<std::string>& paths) {
    std::lock_guard lock(mu);
    got.push_back(paths);
  }, error);
  ASSERT_TRUE(listener) << error;

  EXPECT_EQ(hand_over(socket, {"/home/a/Show 1.ksrn"}, 5s), std::nullopt);
  EXPECT_EQ(hand_over(socket, {}, 5s), std::nullopt);
  EXPECT_EQ(hand_over(socket, {"/a/ü\n.ksrn", "/b.json"}, 5s), std::nullopt);
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"/home/a/Show 1.ksrn"}, {}, {"/a/ü\n.ksrn", "/b.json"}}));
  }
  listener.reset();
  EXPECT_FALSE(std::filesystem::exists(socket)) << "the socket file goes with the listener";
}

TEST(LaterLaunch, AStartingFirstLaunchIsWaitedForAndAMissingOneReported) {
  test::TempDir dir;
  const auto socket = dir / "instance.sock";
  std::promise<std::vector<std::string>> got;
  auto later = std::async(std::launch::async, [&] { return hand_over(socket, {"/x.ksrn"}, 10s); });
  std::this_thread::sleep_for(300ms);  // the later launch is already trying to connect
  std::string error;
  auto listener = HandOverListener::start(socket, [&](const std::vector<std::string>& p) { got.set_value(p); }, error);
  ASSERT_TRUE(listener) << error;
  EXPECT_EQ(later.get(), std::nullopt);
  EXPECT_EQ(got.get_future().get(), std::vector<std::string>{"/x.ksrn"});
  listener.reset();

  const auto missing = hand_over(socket, {"/x.ksrn"}, 300ms);
  ASSERT_TRUE(missing);
  EXPECT_NE(missing->find("cannot reach the running program"), std::string::npos) << *missing;
  const auto too_long = hand_over(dir / std::string(200, 'a'), {}, 300ms);
  ASSERT_TRUE(too_long);
  EXPECT_NE(too_long->find("too long"), std::string::npos) << *too_long;
}

// Local clients that connect and send nothing must not hold up a real later launch: each is heard within
// its own time, beside the others.
TEST(LaterLaunch, SilentClientsDelayNobodyElse) {
  test::TempDir dir;
  const auto socket = dir / "instance.sock";
  std::promise<std::vector<std::string>> got;
  std::string error;
  auto listener = HandOverListener::start(socket, [&](const std::vector<std::string>& p) { got.set_value(p); }, error);
  ASSERT_TRUE(listener) << error;
  std::vector<int> silent;
  for (int i = 0; i < 8; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << i;
    silent.push_back(fd);
  }
  // One silent client alone used to hold the listener for 2 s; this launch waits 1 s at most for its answer.
  EXPECT_EQ(hand_over(socket, {"/real.ksrn"}, 1s), std::nullopt);
  EXPECT_EQ(got.get_future().get(), std::vector<std::string>{"/real.ksrn"});
  listener.reset();  // a silent client that closes asks to show the window: none may reach the promise again
  for (const int fd : silent) ::close(fd);
}

}  // namespace
}  // namespace ksrn
