// Resolume's osc.xml read with our own case-insensitive scanners, and the command around the reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "commands_support.h"
#include "resolume/osc_prefs.h"

namespace ksrn {
namespace {

namespace fs = std::filesystem;

// Tests the preferences reader at three depths: the parser on text, the reader on a list of
// candidate files, and the command that finds its file through an environment variable. json_of
// joins the reader to the JSON writer, so whole answers are compared, key order included. Whatever
// cannot be used gives the same answer, kEmpty, and not an error. The size test writes its own
// files and removes them; the command test changes the environment of the process and clears it at
// the end.
std::string fixture(const std::string& name) { return test::source_dir() + "/tests/fixtures/osc/prefs/" + name; }

std::string json_of(const std::vector<OscPrefsCandidate>& candidates) {
  return resolume_osc_prefs_json(read_resolume_osc_prefs(candidates)).dump();
}

// Every key is present even when nothing was found, with false, 0 or empty text in place of null.
constexpr const char* kEmpty =
    R"({"found":false,"product":"","inputOn":false,"inputPort":0,"outOn":false,"outHost":"","outPort":0})";

// An unusable file is answered just like a missing one. A file with its input switched off still
// counts as found and keeps its port. The product is the label given with the candidate and is not
// read from the file, which is why good.xml can be reported as "Avenue".
TEST(ResolumeOscPrefs, Fixtures) {
  struct Case {
    const char* file;
    const char* json;
  } cases[] = {
      {"good.xml",
       R"({"found":true,"product":"Arena","inputOn":true,"inputPort":7000,"outOn":true,"outHost":"192.168.1.20","outPort":7001})"},
      {"output_port_only.xml",
       R"({"found":true,"product":"Arena","inputOn":false,"inputPort":7000,"outOn":false,"outHost":"","outPort":7001})"},
      {"spaced.xml", kEmpty},
      {"single_quotes.xml", kEmpty},
      {"no_controller.xml", kEmpty},
      {"missing.xml", kEmpty},
  };
  for (const auto& c : cases) EXPECT_EQ(json_of({{fixture(c.file), "Arena"}}), c.json) << c.file;
  // A broken first candidate falls through to the second.
  EXPECT_EQ(json_of({{fixture("spaced.xml"), "Arena"}, {fixture("good.xml"), "Avenue"}}).substr(0, 33),
            R"({"found":true,"product":"Avenue",)");
  EXPECT_EQ(json_of({{test::source_dir(), "Arena"}}), kEmpty);  // a folder is no file
}

// Only a valid input port, from 1 to 65535, decides whether the preferences are found. A bad
// output port merely becomes 0: with input 65535 and output 70000 the result is found, and the
// host "h" is kept. The host is cut to 120 characters but otherwise left as it is, with spaces
// untrimmed and "&amp;" undecoded.
TEST(ResolumeOscPrefs, PortsAndHostTable) {
  struct Case {
    std::string input;
    std::string output;
    std::optional<uint16_t> in_port;
    uint16_t out_port;
    std::string host;
  } cases[] = {
      {R"(<Input Port="0"/>)", "", std::nullopt, 0, ""},
      {R"(<Input Port="70000"/>)", "", std::nullopt, 0, ""},
      {R"(<Input Port="-5"/>)", "", std::nullopt, 0, ""},
      {R"(<Input Port="+"/>)", "", std::nullopt, 0, ""},
      {R"(<Input targetPort="7000"/>)", "", std::nullopt, 0, ""},  // targetPort never counts as Port
      {R"(<Input Port="65535"/>)", R"(<Output targetPort="70000" targetAddress="h"/>)", 65535, 0, "h"},
      {R"(<Input Port="1">)", R"(<Output targetAddress=")" + std::string(200, 'a') + R"(" targetPort="9"/>)", 1, 9,
       std::string(120, 'a')},
      {R"(<Input Port="1">)", R"(<Output targetAddress=")" + std::string(130, 'x') + "\xc3\xa9" + R"("/>)", 1, 0,
       std::string(120, 'x')},
      {R"(<Input Port="1">)", R"(<Output targetAddress="  &amp;  "/>)", 1, 0, "  &amp;  "},
  };
  for (const auto& c : cases) {
    // The element name is in capitals here and in small letters below, and both are recognised. No
    // closing tag is needed.
    const auto p = parse_resolume_osc_prefs("<OSCCONTROLLER>" + c.input + c.output, "Arena");
    EXPECT_EQ(p.found, c.in_port.has_value()) << c.input;
    // When the input port is refused, the remaining fields are not compared.
    if (!c.in_port) continue;
    EXPECT_EQ(p.input_port, *c.in_port);
    EXPECT_EQ(p.out_port, c.out_port);
    EXPECT_EQ(p.out_host, c.host);
  }
  // 120 characters, not bytes.
  const auto p = parse_resolume_osc_prefs(R"(<osccontroller><Input Port="1"><Output targetAddress=")" +
                                              [] { std::string s; for (int i = 0; i < 130; ++i) s += "\xc3\xa9"; return s; }() +
                                              R"("/>)",
                                          "Arena");
  // The letter takes two bytes in UTF-8, so 120 of them make 240. A cut at 120 bytes would leave
  // only 60.
  EXPECT_EQ(p.out_host.size(), 240u);
  EXPECT_FALSE(parse_resolume_osc_prefs("<osccontroller><Input Port=\"1\" x=\"\xff\"/>", "Arena").found);  // not UTF-8
}

TEST(ResolumeOscPrefs, SizeLimit) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("ksrn-osc-prefs-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string head = R"(<osccontroller><Input Enabled="1" Port="7000"/>)";
  // The limit is inclusive: 200000 bytes are read, one more is refused. The padding is spaces
  // after the same valid head, so the two files differ in nothing but length.
  for (size_t size : {size_t{200000}, size_t{200001}}) {
    const fs::path file = dir / ("osc" + std::to_string(size) + ".xml");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(file) << head << std::string(size - head.size(), ' ');
    EXPECT_EQ(read_resolume_osc_prefs({{file.string(), "Arena"}}).found, size == 200000) << size;
  }
  fs::remove_all(dir);
}

TEST(ResolumeOscPrefs, CommandReadsTheFileNamedInTheEnvironment) {
  test::FakeShell shell;
  ::setenv("KSRN_RESOLUME_PREFS", fixture("good.xml").c_str(), 1);
  Answer a = test::invoke(shell, "resolume_osc_prefs");
  // The first answer need not reflect the new environment yet, so the command may be called up to
  // 50 more times. The checks after the loop decide the outcome.
  for (int i = 0; i < 50 && a.value["found"] != true; ++i) a = test::invoke(shell, "resolume_osc_prefs");
  EXPECT_EQ(a.value["found"], true);
  EXPECT_EQ(a.value["product"], "Arena");
  ::setenv("KSRN_RESOLUME_PREFS", "none", 1);
  // The same allowance in the other direction: an answer from the previous setting may still come
  // back for a few calls.
  for (int i = 0; i < 50 && a.value["found"] != false; ++i) a = test::invoke(shell, "resolume_osc_prefs");
  EXPECT_EQ(a.value.dump(), kEmpty);
  ::unsetenv("KSRN_RESOLUME_PREFS");
}

}  // namespace
}  // namespace ksrn
