// Firewall answers read from canned tool output, the repair script, and the tools run as fixture scripts.
#include "remote/firewall.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "platform/system_tools.h"
#include "remote/firewall_helper.h"
#include "remote/linux_firewall.h"

namespace ksrn {
namespace {

// The state is read from the words, with or without the number in brackets. An empty answer gives
// no value, which callers must keep apart from a firewall that is off.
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

// The tool's direct answer comes first. The app list decides only when that answer is blank or
// says the app is not part of the firewall. "Not blocked" and "unblocked" both contain "blocked",
// so a plain search for that word would turn them round.
TEST(Firewall, ApplicationStateFromTheAnswerElseTheList) {
  const std::string path = "/Applications/Kestrune.app";
  // The other app's entry says block and comes first, so a reader that took the first state in the
  // list would answer wrongly. The carriage return after the second path must not spoil the match.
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
  // The last two cases stay unknown: in one the state stands three lines below the path, in the
  // other the path is written in lower case.
  for (const auto& c : cases) EXPECT_EQ(parse_app_firewall_state(c.answer, c.list, path), c.want) << c.answer;
  // An empty path can be found in any text, so it must not pick an entry of the list.
  EXPECT_EQ(parse_app_firewall_state("", list, ""), "unknown");
}

TEST(Firewall, BundlePathIsTheFirstAppAncestor) {
  EXPECT_EQ(app_bundle_path_of("/Applications/Kestrune.app/Contents/MacOS/kestrune"), "/Applications/Kestrune.app");
  // A path without a matching bundle folder comes back unchanged. The ending must be lower-case
  // .app, and a folder called just .app has no name before the ending, so neither counts.
  EXPECT_EQ(app_bundle_path_of("/opt/x.App/bin/kestrune"), "/opt/x.App/bin/kestrune");
  EXPECT_EQ(app_bundle_path_of("/opt/.app/bin/kestrune"), "/opt/.app/bin/kestrune");
  EXPECT_EQ(app_bundle_path_of("/usr/bin/kestrune"), "/usr/bin/kestrune");
}

// The path is quoted twice. For the shell it stands in single quotes, with an inner one written as
// '\''; then the whole command becomes an AppleScript string, where each backslash and double
// quote gets a backslash of its own. In the other order the shell would see a different path.
TEST(Firewall, RepairScriptKeepsThePathOneWordAndEscapesQuotes) {
  const std::string s = firewall_fix_script("/fw", "/A's \"x\"\\.app", true, "Say \"yes\"");
  EXPECT_EQ(s, "do shell script \"/fw --add '/A'\\\\''s \\\"x\\\"\\\\.app' ; /fw --unblockapp '/A'\\\\''s \\\"x\\\"\\\\.app'"
               " ; /fw --setblockall off\" with prompt \"Say \\\"yes\\\"\" with administrator privileges");
  // Switching off block-all touches every app, so the command appears only when asked for.
  EXPECT_EQ(firewall_fix_script("/fw", "/K.app", false, "p").find("setblockall"), std::string::npos);
}

TEST(Firewall, UfwStatusMatchesTheWebPortRuleWhole) {
  const std::string on = "Status: active\n\nTo                         Action      From\n--                         ------      ----\n"
                         "80800/tcp                  ALLOW       Anywhere\n8080/udp                   ALLOW       Anywhere\n";
  // Neither 80800/tcp nor 8080/udp opens 8080/tcp, so an active firewall with only these rules
  // means blocked. A search for "8080" alone would accept both.
  EXPECT_EQ(parse_ufw_status(on, 8080).app, "blocked");
  EXPECT_EQ(parse_ufw_status(on + "8080/tcp                   ALLOW       Anywhere\n", 8080).app, "allowed");
  EXPECT_EQ(parse_ufw_status(on, 0).app, "unknown");
  EXPECT_EQ(parse_ufw_status("Status: inactive\n", 8080).enabled, false);
  // A refusal leaves the enabled state without a value; inactive above is a real answer and gives
  // false.
  EXPECT_EQ(parse_ufw_status("ERROR: You need to be root to run this script", 8080).enabled, std::nullopt);
  EXPECT_EQ(parse_ufw_status("", 8080).to_json().dump(),
            R"({"supported":true,"enabled":null,"blockAll":null,"app":"unknown","appPath":""})");
}

// A fixture tool: a script that logs its arguments and prints what the real tool prints.
class FirewallTools : public ::testing::Test {
 protected:
  // Each test gets a fixture object and so a folder of its own. mkdtemp writes the final name over
  // the X characters, which is why it gets a local array and not a literal.
  std::string dir = [] {
    char d[] = "/tmp/ksrn-fw-XXXXXX";
    return std::string(::mkdtemp(d));
  }();
  // The arguments are logged before the body runs, so a tool that fails still leaves its line.
  // Each call adds one line, and the log is named after the script: a new script name starts with
  // an empty log.
  std::string script(const std::string& name, const std::string& body) {
    const std::string path = dir + "/" + name;
    // The stream is a temporary and closes at the end of this statement. A script still open for
    // writing could not be started.
    std::ofstream(path) << "#!/bin/sh\necho \"$@\" >> " << dir << "/" << name << ".log\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string log(const std::string& name) {
    // A tool that never ran has no log file, which reads as an empty string.
    std::ifstream in(dir + "/" + name + ".log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Tool paths and the environment belong to the whole process, so an override left behind would
  // reach the tests that follow.
  void TearDown() override {
    for (auto t : {SystemTool::Socketfilterfw, SystemTool::Osascript, SystemTool::Ufw, SystemTool::Pkexec,
                   SystemTool::FirewallCmd, SystemTool::Nft})
      set_system_tool_path(t, std::nullopt);
    unsetenv("KSRN_UFW_DIR");
  }
  // Only these firewall tools exist; the others are missing.
  void only(const std::map<SystemTool, std::string>& tools) {
    // Tools not named get a path that does not exist; merely dropping their override could let a
    // firewall tool installed on the test machine answer.
    for (auto t : {SystemTool::Socketfilterfw, SystemTool::Ufw, SystemTool::FirewallCmd, SystemTool::Nft})
      set_system_tool_path(t, tools.count(t) ? tools.at(t) : dir + "/missing");
  }
};

TEST_F(FirewallTools, FirewallOffRunsOnlyTheGlobalStateQuery) {
  set_system_tool_path(SystemTool::Socketfilterfw, script("fw", "echo 'Firewall is disabled. (State = 0)'\n"));
  const FirewallStatus s = firewall_status(true);
  EXPECT_EQ(s.to_json()["enabled"], false);
  EXPECT_TRUE(s.to_json()["blockAll"].is_null());
  EXPECT_EQ(s.app, "unknown");
  // The whole log is compared, so a second query would fail here: with the firewall off, the
  // block-all and app states are not asked for.
  EXPECT_EQ(log("fw"), "--getglobalstate\n");
}

TEST_F(FirewallTools, CancelledPromptAnswersCanceledAndBlockAllIsSwitchedOff) {
  // The script answers by its first argument, with the firewall on, block-all on and the app
  // blocked; its answers never change, whatever the repair does.
  set_system_tool_path(SystemTool::Socketfilterfw,
                       script("fw", "case \"$1\" in --getglobalstate) echo 'Firewall is enabled. (State = 1)';;\n"
                                    "--getblockall) echo 'Firewall has block all state set to enabled.';;\n"
                                    "--getappblocked) echo 'The application is blocked';; esac\n"));
  set_system_tool_path(SystemTool::Osascript, script("osa", "echo 'execution error: User canceled. (-128)' >&2\nexit 1\n"));
  const FirewallFix fix = fix_firewall_task();
  // The script's -128 is AppleScript's code for a cancelled dialog, and it becomes a short word of
  // its own instead of the tool's text.
  EXPECT_EQ(fix.error, "canceled");
  const std::string osa = log("osa");
  EXPECT_NE(osa.find("-e do shell script"), std::string::npos);
  EXPECT_NE(osa.find("--setblockall off"), std::string::npos);

  set_system_tool_path(SystemTool::Osascript, script("osa2", "exit 0\n"));
  const FirewallFix ok = fix_firewall_task();
  ASSERT_TRUE(ok.status) << ok.error;
  // The prompt succeeded but the state tool still says blocked, and the result reports that: the
  // status is read again after the repair, not assumed from its success.
  EXPECT_EQ(ok.status->app, "blocked");
  EXPECT_EQ(ok.status->block_all, true);
}

TEST_F(FirewallTools, NoSupportedToolSaysSo) {
  only({});
  EXPECT_FALSE(firewall_status(true).supported);
  EXPECT_FALSE(fix_firewall_task().status);
}

// A normal desktop user: ufw answers only root, firewalld anyone, nftables only root. What can be read is
// known; the rest is said to be unknown, never guessed.
TEST_F(FirewallTools, LinuxStateKnownOrHonestlyUnknown) {
  const std::string not_root = "echo 'ERROR: You need to be root to run this script' >&2\nexit 1\n";
  const std::string as_root = "echo 'Status: active'\necho\necho '8080/tcp                   ALLOW       Anywhere'\n";
  std::filesystem::create_directories(dir + "/ufw-on");
  // These folders stand in for ufw's settings, which are read when ufw itself refuses: one on, one
  // off with a quoted value, and one that also has a rule for 8080/tcp.
  std::ofstream(dir + "/ufw-on/ufw.conf") << "# comment\nENABLED=yes\nLOGLEVEL=low\n";
  std::filesystem::create_directories(dir + "/ufw-off");
  std::ofstream(dir + "/ufw-off/ufw.conf") << "ENABLED=\"no\"\n";
  std::filesystem::create_directories(dir + "/ufw-rules");
  std::ofstream(dir + "/ufw-rules/ufw.conf") << "ENABLED=yes\n";
  std::ofstream(dir + "/ufw-rules/user.rules") << "### tuple ### allow tcp 8080 0.0.0.0/0 any 0.0.0.0/0 in\n";
  const std::string fwd = "case \"$1\" in --state) echo running;; --list-ports) echo '7000/udp 8080/tcp';; esac\n";
  struct Case {
    const char* what;
    std::map<SystemTool, std::string> tools;
    const char* ufw_dir;
    // Compared with the JSON text of the first two fields, so null means not known, as opposed to
    // false.
    const char* want;  // supported, enabled, app
  };
  // The scripts are written while this table is built, each under its own name so that none
  // overwrites another. An empty ufw_dir names the test folder itself, which holds no ufw.conf.
  const std::vector<Case> cases = {
      {"ufw as root", {{SystemTool::Ufw, script("ufw1", as_root)}}, "", "true true allowed"},
      {"ufw, not root, on", {{SystemTool::Ufw, script("ufw2", not_root)}}, "ufw-on", "true true unknown"},
      {"ufw, not root, off", {{SystemTool::Ufw, script("ufw3", not_root)}}, "ufw-off", "true false unknown"},
      {"ufw, not root, rules readable", {{SystemTool::Ufw, script("ufw4", not_root)}}, "ufw-rules", "true true allowed"},
      {"ufw, no state file", {{SystemTool::Ufw, script("ufw5", not_root)}}, "nowhere", "true null unknown"},
      {"firewalld", {{SystemTool::FirewallCmd, script("fwd1", fwd)}}, "", "true true allowed"},
      {"firewalld, port closed", {{SystemTool::FirewallCmd, script("fwd2", "case \"$1\" in --state) echo running;; esac\n")}},
       "", "true true blocked"},
      {"firewalld, listing refused",
       {{SystemTool::FirewallCmd, script("fwd3", "[ \"$1\" = --state ] && echo running && exit 0\necho 'Authorization failed.' >&2\nexit 11\n")}},
       "", "true true unknown"},
      {"firewalld stopped", {{SystemTool::FirewallCmd, script("fwd4", "echo 'not running'\nexit 252\n")}}, "",
       "true false unknown"},
      {"nftables, not root", {{SystemTool::Nft, script("nft1", "echo 'Operation not permitted' >&2\nexit 1\n")}}, "",
       "true null unknown"},
      {"nothing", {}, "", "false null unknown"},
  };
  for (const auto& c : cases) {
    // Both the tools and the settings folder are set anew for each case, so nothing carries over
    // from the one before.
    only(c.tools);
    setenv("KSRN_UFW_DIR", (dir + "/" + c.ufw_dir).c_str(), 1);
    const Json j = linux_firewall_status(8080).to_json();
    EXPECT_EQ(j["supported"].dump() + " " + j["enabled"].dump() + " " + j["app"].get<std::string>(), c.want) << c.what;
  }
}

TEST(LinuxFirewallFiles, RulesetsMatchThePortWhole) {
  const std::string chain = "table inet filter {\n\tchain input {\n\t\ttype filter hook input priority filter; policy drop;\n";
  EXPECT_EQ(parse_nft_ruleset("", 8080).enabled, false);
  // A chain that drops by default shows a firewall at work, but without a matching rule the app is
  // unknown, not blocked. With ufw and firewalld a missing rule does mean blocked.
  EXPECT_EQ(parse_nft_ruleset(chain + "\t\ttcp dport 80800 accept\n", 8080).to_json().dump(),
            R"({"supported":true,"enabled":true,"blockAll":null,"app":"unknown","appPath":""})");
  EXPECT_EQ(parse_nft_ruleset(chain + "\t\ttcp dport 8080 accept\n", 8080).app, "allowed");
  EXPECT_EQ(firewall_rules(8080, 7000), (std::vector<std::string>{"8080/tcp", "7000/udp"}));
  // Port 0 stands for no port and gives no rule.
  EXPECT_EQ(firewall_rules(0, 7000), (std::vector<std::string>{"7000/udp"}));
}

// pkexec runs the program's own helper once with both rules; the password is asked for once. (Ports of its
// own: what the repair reads is kept for its port, for the rest of the process.)
TEST_F(FirewallTools, LinuxRepairAsksOnceForBothRules) {
  // This user's ufw refuses and there is no settings folder, so an "allowed" below can come only
  // from what pkexec printed.
  only({{SystemTool::Ufw, script("ufw", "echo 'ERROR: You need to be root to run this script' >&2\nexit 1\n")}});
  setenv("KSRN_UFW_DIR", (dir + "/none").c_str(), 1);
  set_system_tool_path(SystemTool::Pkexec, script("pkexec", "echo 'Status: active'\necho '8181/tcp ALLOW Anywhere'\n"));
  const FirewallFix fix = linux_fix_firewall(8181, 7171);
  ASSERT_TRUE(fix.status) << fix.error;
  EXPECT_EQ(fix.status->app, "allowed") << "read back by the helper, which may read what this user may not";
  const std::string prompts = log("pkexec");
  ASSERT_EQ(std::count(prompts.begin(), prompts.end(), '\n'), 1) << prompts;
  EXPECT_NE(prompts.find(" --firewall-helper ufw 8181/tcp 7171/udp\n"), std::string::npos) << prompts;
  EXPECT_EQ(prompts.substr(0, 1), "/") << "the helper is this program, named by its full path";
  EXPECT_EQ(linux_firewall_status(8181).app, "allowed") << "a later check by this user keeps what root read";
  EXPECT_EQ(linux_firewall_status(9090).app, "unknown") << "for that port only";

  // Exit status 126 is pkexec's sign for a dismissed dialog and is told apart from 127, where the
  // tool's own error text is passed on.
  set_system_tool_path(SystemTool::Pkexec, script("pkexec2", "exit 126\n"));
  EXPECT_EQ(linux_fix_firewall(8181, 7171).error, "canceled");
  set_system_tool_path(SystemTool::Pkexec, script("pkexec3", "echo 'Error executing command as another user: Not authorized' >&2\nexit 127\n"));
  EXPECT_EQ(linux_fix_firewall(8181, 7171).error, "Error executing command as another user: Not authorized");

  only({{SystemTool::Nft, script("nft", "exit 1\n")}});
  set_system_tool_path(SystemTool::Pkexec, script("pkexec4", "printf 'table inet filter {\\n chain input {\\n  type filter hook input priority 0; policy drop;\\n'\n"));
  // Here status and error are both set: the state was read with root's rights, and the error text
  // tells the user which rules to add by hand.
  const FirewallFix nft = linux_fix_firewall(8181, 7171);
  EXPECT_NE(log("pkexec4").find(" --firewall-helper nft\n"), std::string::npos) << "nftables is read, not changed";
  ASSERT_TRUE(nft.status);
  EXPECT_EQ(nft.status->enabled, true);
  EXPECT_EQ(nft.error, "nftables rules are not changed by Kestrune; accept 8181/tcp and 7171/udp in the input chain");
}

TEST_F(FirewallTools, HelperRunsOnlyPortRulesThroughTheFirewallsTools) {
  set_system_tool_path(SystemTool::Ufw, script("ufw", "[ \"$1\" = status ] && echo 'Status: active'\nexit 0\n"));
  const HelperRun ufw = run_firewall_helper({"ufw", "8080/tcp", "7000/udp"});
  EXPECT_EQ(ufw.status, 0) << ufw.err;
  // Both rules come before the status query, so the text handed back shows the firewall after the
  // change.
  EXPECT_EQ(log("ufw"), "allow 8080/tcp\nallow 7000/udp\nstatus\n");
  EXPECT_EQ(ufw.out, "Status: active\n");

  set_system_tool_path(SystemTool::FirewallCmd, script("fwd", ""));
  EXPECT_EQ(run_firewall_helper({"firewalld", "8080/tcp", "7000/udp"}).status, 0);
  // firewalld keeps running and permanent rules apart, so the ports are added twice: the first
  // call works at once, the second lasts past a reload.
  EXPECT_EQ(log("fwd"), "--add-port=8080/tcp --add-port=7000/udp\n--permanent --add-port=8080/tcp --add-port=7000/udp\n");

  set_system_tool_path(SystemTool::Ufw, script("ufw-no", "echo 'ERROR: Bad port' >&2\nexit 1\n"));
  const HelperRun failed = run_firewall_helper({"ufw", "8080/tcp", "7000/udp"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "ufw: ERROR: Bad port\n");
  EXPECT_EQ(log("ufw-no"), "allow 8080/tcp\n") << "stops at the first failure";

  // The helper runs as root, so its arguments are held to a narrow form: a known firewall, at most
  // two rules, and a port from 1 to 65535 without leading zeros, followed by tcp or udp. Extra
  // shell text, options and rules for nft are refused.
  const std::vector<std::vector<std::string>> refused = {
      {}, {"sh", "-c"}, {"ufw", "8080/tcp;reboot"}, {"ufw", "0/tcp"}, {"ufw", "65536/tcp"}, {"ufw", "080/tcp"},
      {"ufw", "80/icmp"}, {"ufw", "/tcp"}, {"ufw", "1/tcp", "2/tcp", "3/udp"}, {"nft", "80/tcp"}, {"ufw", "--force"}};
  for (const auto& args : refused) {
    std::string text;
    for (const auto& a : args) text += a + " ";
    // Status 2 means the arguments were refused, while 1 above means a tool was run and failed.
    EXPECT_EQ(run_firewall_helper(args).status, 2) << text;
  }
  // The case with three rules starts with a valid one, yet the log has not grown: all arguments
  // are checked before the first tool runs.
  EXPECT_EQ(log("ufw-no"), "allow 8080/tcp\n") << "nothing refused ran";
  EXPECT_TRUE(is_firewall_rule("65535/udp"));
}

}  // namespace
}  // namespace ksrn
