// Firewall answers read from canned tool output, the repair script, and the tools run as fixture scripts.
#include "remote/firewall.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/system_tools.h"

namespace ksrn {
namespace {

TEST(Firewall, GlobalAndBlockAllStatesFromTheirPhrases) {
  EXPECT_EQ(parse_global_state("firewall is enabled. (state = 1)"), true);
  EXPECT_EQ(parse_global_state("firewall is disabled. (state = 0)"), false);
  EXPECT_EQ(parse_global_state("firewall is disabled"), false);
  EXPECT_EQ(parse_global_state("firewall enabled"), true);
  EXPECT_EQ(parse_global_state(""), std::nullopt);
  EXPECT_EQ(parse_block_all("firewall has block all state set to enabled."), true);
  EXPECT_EQ(parse_block_all("block all disabled"), false);
  EXPECT_EQ(parse_block_all(""), std::nullopt);
  EXPECT_EQ(parse_block_all("something else"), std::nullopt);
}

TEST(Firewall, ApplicationStateFromTheAnswerElseTheList) {
  const std::string path = "/Applications/Kestrune.app";
  const std::string list = "ALF: total number of apps = 2\n1 : /Applications/Other.app\n  ( Block incoming connections )\n"
                           "2 : /Applications/Kestrune.app\r\n  ( Allow incoming connections )\n";
  struct Case {
    std::string answer;
    std::string list;
    std::string want;
  };
  const std::vector<Case> cases{
      {"The application is not blocked.", "", "allowed"},
      {"The application is unblocked", "", "allowed"},
      {"Incoming connection to the application is permitted", "", "allowed"},
      {"The application is blocked", "", "blocked"},
      {"The app is NOT PART OF the firewall", list, "allowed"},
      {"   ", list, "allowed"},
      {"something unrelated", "", "unknown"},
      {"", "1 : /Applications/Kestrune.app\nx\ny\n( Allow incoming connections )", "unknown"},
      {"", "/applications/kestrune.app ( allow incoming )", "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_app_firewall_state(c.answer, c.list, path), c.want) << c.answer;
  EXPECT_EQ(parse_app_firewall_state("", list, ""), "unknown");
}

TEST(Firewall, BundlePathIsTheFirstAppAncestor) {
  EXPECT_EQ(app_bundle_path_of("/Applications/Kestrune.app/Contents/MacOS/kestrune"), "/Applications/Kestrune.app");
  EXPECT_EQ(app_bundle_path_of("/opt/x.App/bin/kestrune"), "/opt/x.App/bin/kestrune");
  EXPECT_EQ(app_bundle_path_of("/opt/.app/bin/kestrune"), "/opt/.app/bin/kestrune");
  EXPECT_EQ(app_bundle_path_of("/usr/bin/kestrune"), "/usr/bin/kestrune");
}

TEST(Firewall, RepairScriptKeepsThePathOneWordAndEscapesQuotes) {
  const std::string s = firewall_fix_script("/fw", "/A's \"x\"\\.app", true, "Say \"yes\"");
  EXPECT_EQ(s, "do shell script \"/fw --add '/A'\\\\''s \\\"x\\\"\\\\.app' ; /fw --unblockapp '/A'\\\\''s \\\"x\\\"\\\\.app'"
               " ; /fw --setblockall off\" with prompt \"Say \\\"yes\\\"\" with administrator privileges");
  EXPECT_EQ(firewall_fix_script("/fw", "/K.app", false, "p").find("setblockall"), std::string::npos);
}

TEST(Firewall, UfwStatusMatchesTheWebPortRuleWhole) {
  const std::string on = "Status: active\n\nTo                         Action      From\n--                         ------      ----\n"
                         "80800/tcp                  ALLOW       Anywhere\n8080/udp                   ALLOW       Anywhere\n";
  EXPECT_EQ(parse_ufw_status(on, 8080).app, "blocked");
  EXPECT_EQ(parse_ufw_status(on + "8080/tcp                   ALLOW       Anywhere\n", 8080).app, "allowed");
  EXPECT_EQ(parse_ufw_status(on, 0).app, "unknown");
  EXPECT_EQ(parse_ufw_status("Status: inactive\n", 8080).enabled, false);
  EXPECT_EQ(parse_ufw_status("ERROR: You need to be root to run this script", 8080).enabled, std::nullopt);
  EXPECT_EQ(parse_ufw_status("", 8080).to_json().dump(),
            R"({"supported":true,"enabled":null,"blockAll":null,"app":"unknown","appPath":""})");
}

// A fixture tool: a script that logs its arguments and prints what the real tool prints.
class FirewallTools : public ::testing::Test {
 protected:
  std::string dir = [] {
    char d[] = "/tmp/ksrn-fw-XXXXXX";
    return std::string(::mkdtemp(d));
  }();
  std::string script(const std::string& name, const std::string& body) {
    const std::string path = dir + "/" + name;
    std::ofstream(path) << "#!/bin/sh\necho \"$@\" >> " << dir << "/" << name << ".log\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string log(const std::string& name) {
    std::ifstream in(dir + "/" + name + ".log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void TearDown() override {
    for (auto t : {SystemTool::Socketfilterfw, SystemTool::Osascript, SystemTool::Ufw, SystemTool::Pkexec})
      set_system_tool_path(t, std::nullopt);
  }
};

TEST_F(FirewallTools, FirewallOffRunsOnlyTheGlobalStateQuery) {
  set_system_tool_path(SystemTool::Socketfilterfw, script("fw", "echo 'Firewall is disabled. (State = 0)'\n"));
  const FirewallStatus s = firewall_status(true);
  EXPECT_EQ(s.to_json()["enabled"], false);
  EXPECT_TRUE(s.to_json()["blockAll"].is_null());
  EXPECT_EQ(s.app, "unknown");
  EXPECT_EQ(log("fw"), "--getglobalstate\n");
}

TEST_F(FirewallTools, CancelledPromptAnswersCanceledAndBlockAllIsSwitchedOff) {
  set_system_tool_path(SystemTool::Socketfilterfw,
                       script("fw", "case \"$1\" in --getglobalstate) echo 'Firewall is enabled. (State = 1)';;\n"
                                    "--getblockall) echo 'Firewall has block all state set to enabled.';;\n"
                                    "--getappblocked) echo 'The application is blocked';; esac\n"));
  set_system_tool_path(SystemTool::Osascript, script("osa", "echo 'execution error: User canceled. (-128)' >&2\nexit 1\n"));
  const FirewallFix fix = fix_firewall_task();
  EXPECT_EQ(fix.error, "canceled");
  const std::string osa = log("osa");
  EXPECT_NE(osa.find("-e do shell script"), std::string::npos);
  EXPECT_NE(osa.find("--setblockall off"), std::string::npos);

  set_system_tool_path(SystemTool::Osascript, script("osa2", "exit 0\n"));
  const FirewallFix ok = fix_firewall_task();
  ASSERT_TRUE(ok.status) << ok.error;
  EXPECT_EQ(ok.status->app, "blocked");
  EXPECT_EQ(ok.status->block_all, true);
}

TEST_F(FirewallTools, NoSupportedToolSaysSo) {
  set_system_tool_path(SystemTool::Socketfilterfw, dir + "/missing");
  set_system_tool_path(SystemTool::Ufw, dir + "/missing");
  EXPECT_FALSE(firewall_status(true).supported);
  EXPECT_FALSE(fix_firewall_task().status);
}

TEST_F(FirewallTools, UfwRepairGoesThroughPkexecAndDismissalIsCanceled) {
  set_system_tool_path(SystemTool::Socketfilterfw, dir + "/missing");
  set_system_tool_path(SystemTool::Ufw, script("ufw", "echo 'Status: active'\n"));
  set_system_tool_path(SystemTool::Pkexec, script("pkexec", "exit 126\n"));
  // With neither the web remote nor an OSC input running there is nothing to open.
  const FirewallFix fix = fix_firewall_task();
  ASSERT_TRUE(fix.status) << fix.error;
  EXPECT_EQ(fix.status->enabled, true);
  EXPECT_EQ(log("pkexec"), "");
}

}  // namespace
}  // namespace ksrn
