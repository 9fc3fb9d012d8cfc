#pragma once
// One running desktop program per application data folder. The first launch holds a lock file there for
// its whole life and listens on a local socket beside it; a later launch finds the lock taken, hands its
// project file (or only "show yourself") to the first over the socket and ends, so two programs never share
// one autosave folder, one set of ports and one backup identity.
//
// The wire: the later launch sends each absolute path followed by one NUL byte (nothing at all means "show
// yourself"), closes its sending side and waits for the one byte "k" that says the first took the request.
// Only a peer of the same user is heard.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ksrn {

inline constexpr const char* kInstanceLockFile = "instance.lock";
inline constexpr const char* kInstanceSocketFile = "instance.sock";

// The lock of the first launch: held while this object lives (and so, for the program, until it ends).
class InstanceLock {
 public:
  // A held lock, nullopt when another process holds it, or the error text when the file cannot be used.
  struct Claim;
  static Claim claim(const std::filesystem::path& folder);
  ~InstanceLock();
  InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  InstanceLock& operator=(InstanceLock&&) = delete;

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

struct InstanceLock::Claim {
  std::optional<InstanceLock> lock;  // set: this is the first launch
  std::string error;                 // set when the lock file could not even be tried
};

// The first launch's side: a thread that takes requests from later launches and hands each to `on_request`
// (on that thread) as the list of paths, empty for "show yourself".
class HandOverListener {
 public:
  using OnRequest = std::function<void(const std::vector<std::string>& paths)>;
  // Replaces a socket file left by an earlier program (the caller holds the lock, so none is listening).
  // nullptr and the error text when the socket cannot be made.
  static std::unique_ptr<HandOverListener> start(const std::filesystem::path& socket_path, OnRequest on_request,
                                                 std::string& error);
  ~HandOverListener();  // stops the thread and removes the socket file

 private:
  HandOverListener(int fd, std::filesystem::path path, OnRequest on_request);
  void run();
  int fd_;
  std::filesystem::path path_;
  OnRequest on_request_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The later launch's side: sends the paths and waits for the first launch to take them, trying to connect
// until `patience` has passed (the first may still be starting). The error text when it could not.
std::optional<std::string> hand_over(const std::filesystem::path& socket_path, const std::vector<std::string>& paths,
                                     std::chrono::milliseconds patience);

}  // namespace ksrn
