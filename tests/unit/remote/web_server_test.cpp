// The web remote server on loopback: start, routes over real HTTP, busy ports, reuse and stop.
#include "remote/web_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "app/dispatcher.h"
#include "app/shutdown.h"
#include "app/ui_strings.h"
#include "remote/remote_command_queue.h"
#include "remote/web_key.h"
#include "support/fake_shell.h"

namespace ksrn {
namespace {

// A port nobody listens on right now (bound once by the kernel's choice, then released).
uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed on purpose: port 0 asks the kernel to choose, and getsockname then writes the chosen
  // port back into this struct.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Tells whether a new listener could take the port. SO_REUSEADDR lets the bind succeed while
// closed connections linger in TIME_WAIT, yet it still fails if a socket is listening there. The
// address stays zero, meaning all interfaces, so a listener on any one of them counts.
bool can_bind(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Gives each test its own fake shell and a handle pointing to it. The server belongs to the
// process, not to the fixture, so TearDown stops it; that runs before the members are destroyed,
// while the shell the server emits to still exists. The shell is declared before the handle that
// takes its address.
class WebServerTest : public ::testing::Test {
 protected:
  void TearDown() override { web_server_stop(); }
  test::FakeShell shell;
  AppHandle app{&shell};
};

TEST_F(WebServerTest, ServesRoutesAndDeliversKeyedCommands) {
  const uint16_t port = free_port();
  const WebStartResult r = start_web_remote(app, port);
  ASSERT_TRUE(r.address) << r.error;
  EXPECT_TRUE(r.address->starts_with("http://"));
  EXPECT_TRUE(r.address->ends_with(":" + std::to_string(port)));
  EXPECT_EQ(web_server_status().port, port);

  httplib::Client cli("127.0.0.1", port);
  auto page = cli.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");

  auto denied = cli.Get("/cmd?action=play");
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->status, 403);
  // The status alone would not prove the command was held back, so the shell's recorded events are
  // checked as well.
  EXPECT_TRUE(shell.events_named("web-remote-cmd").empty());

  // One request with two actions must give two events in the order of the query, the second with
  // %3A decoded to a colon.
  auto ok = cli.Get("/cmd?k=" + web_access_key() + "&action=play&action=folder%3Af1");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "ok");
  const auto events = shell.events_named("web-remote-cmd");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload, "play");
  EXPECT_EQ(events[1].payload, "folder:f1");

  // The state is also served to a POST, here with the key in a header in place of the query.
  auto state = cli.Post("/state", httplib::Headers{{"X-Ksrn-Key", web_access_key()}}, "", "text/plain");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, 200);
  EXPECT_TRUE(state->body.starts_with("{\"clock\":{"));
}

// Without a main window to take the event, /cmd's commands wait (64 at most) for the main window's poll.
TEST_F(WebServerTest, CommandsThatCannotBeEmittedWaitForWebPollCommands) {
  // Declared before the dispatcher that is given it, so it is destroyed after it.
  TaskPool pool{"test-pool", 1};
  Dispatcher dispatcher{build_command_table(), pool};
  // Sends the poll through the real command table and blocks until its answer arrives, whichever
  // thread delivers it. The callback refers to the local promise, and waiting on the future keeps
  // that promise alive long enough.
  const auto poll = [&] {
    std::promise<Answer> p;
    Call c;
    c.name = "web_poll_commands";
    c.app = app;
    dispatcher.dispatch(std::move(c), [&p](Answer a) { p.set_value(std::move(a)); });
    return p.get_future().get().value;
  };
  // Throws away commands an earlier test may have left, since the queue is shared by the whole
  // process.
  take_remote_commands();
  const uint16_t port = free_port();
  ASSERT_TRUE(start_web_remote(app, port).address);
  httplib::Client cli("127.0.0.1", port);
  const std::string cmd = "/cmd?k=" + web_access_key();

  shell.emit_fails = true;
  ASSERT_TRUE(cli.Get(cmd + "&action=play&action=folder%3Af1"));
  EXPECT_EQ(poll(), Json::parse(R"(["play","folder:f1"])"));
  EXPECT_EQ(poll(), Json::array());  // taken out, not copied

  // Seven requests of ten actions make 70 commands, c0 to c69. The first 64 are kept and the later
  // ones dropped, so the last request is taken in part: c60 to c63 stay, c64 to c69 are lost.
  for (int i = 0; i < 7; ++i) {
    std::string target = cmd;
    for (int j = 0; j < 10; ++j) target += "&action=c" + std::to_string(i * 10 + j);
    ASSERT_TRUE(cli.Get(target));
  }
  const Json queued = poll();
  ASSERT_EQ(queued.size(), kRemoteCmdQueueMax);
  EXPECT_EQ(queued.front(), "c0");
  EXPECT_EQ(queued.back(), "c63");

  // Once emitting works again a command goes straight to the window and leaves the queue empty.
  // The single recorded event shows that the commands polled earlier were not emitted as well.
  shell.emit_fails = false;
  ASSERT_TRUE(cli.Get(cmd + "&action=stop"));
  EXPECT_EQ(poll(), Json::array());
  ASSERT_EQ(shell.events_named("web-remote-cmd").size(), 1u);
}

// The Windows set-up page speaks the language the interface stored.
TEST_F(WebServerTest, SetUpPageTakesTheStoredNativeTexts) {
  const uint16_t port = free_port();
  ASSERT_TRUE(start_web_remote(app, port).address);
  httplib::Client cli("127.0.0.1", port);
  set_ui_strings({{"native.winTitle", "Resolume auf diesem PC <&>"}});
  auto page = cli.Get("/win");
  // Reset before the assertions, because a failed ASSERT leaves the test at once and the German
  // text would stay set for later tests.
  set_ui_strings({});
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("Resolume auf diesem PC &lt;&amp;&gt;"), std::string::npos);
  auto english = cli.Get("/win");
  ASSERT_TRUE(english);
  EXPECT_NE(english->body.find("Resolume on this Windows PC"), std::string::npos);
}

TEST_F(WebServerTest, SecondStartOnSamePortAnswersAtOnceAndStopFreesThePort) {
  const uint16_t port = free_port();
  ASSERT_TRUE(start_web_remote(app, port).address);
  const auto t0 = std::chrono::steady_clock::now();
  const WebStartResult again = start_web_remote(app, port);
  ASSERT_TRUE(again.address);
  // Starting again on the port already in use by this server must give an address without a long
  // wait for the port.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  httplib::Client cli("127.0.0.1", port);
  // A served request proves that the listener was up, so the checks after the stop cannot pass
  // merely because it had not started yet.
  ASSERT_TRUE(cli.Get("/clock"));  // listening for sure
  web_server_stop();
  EXPECT_FALSE(web_server_status().running);
  EXPECT_TRUE(can_bind(port));
}

TEST_F(WebServerTest, BusyPortIsReportedWithTheSystemText) {
  // This socket takes a port of the kernel's choice on all interfaces and listens on it, so the
  // server's own bind must fail.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::listen(fd, 1);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const uint16_t port = ntohs(a.sin_port);
  const WebStartResult r = start_web_remote(app, port);
  ::close(fd);
  // Checked after the blocking socket is closed, so a failure here leaves no port taken for later
  // tests. 98 is the Linux number of EADDRINUSE.
  ASSERT_FALSE(r.address);
  EXPECT_EQ(r.error, "could not start web server on port " + std::to_string(port) +
                         ": Address already in use (os error 98)");
  // Port 0 is refused by its own message instead of letting the kernel choose a port.
  EXPECT_EQ(start_web_remote(app, 0).error, "port 0 is not valid");
}

TEST_F(WebServerTest, MovingToAnotherPortStopsTheOldServer) {
  const uint16_t first = free_port();
  ASSERT_TRUE(start_web_remote(app, first).address);
  uint16_t second = free_port();
  while (second == first) second = free_port();
  ASSERT_TRUE(start_web_remote(app, second).address);
  EXPECT_EQ(web_server_status().port, second);
  httplib::Client cli("127.0.0.1", second);
  auto r = cli.Get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // Nothing here called stop, so the first port can be free only because the second start gave it
  // up.
  EXPECT_TRUE(can_bind(first));
}

// Quitting stops the web remote: the port is free for the next start at once.
TEST_F(WebServerTest, ShutdownStopsTheServer) {
  const uint16_t port = free_port();
  ASSERT_TRUE(start_web_remote(app, port).address);
  EXPECT_THROW(shutdown_sequence(app, std::chrono::seconds(0)), std::runtime_error);  // the fake shell's exit
  // The exception comes from the last step, so the server must already be down when it is caught.
  EXPECT_FALSE(web_server_status().running);
  EXPECT_TRUE(can_bind(port));
}

}  // namespace
}  // namespace ksrn
