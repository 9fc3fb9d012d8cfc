// Process entry and set-up rules: arguments, file URLs, the machine identity file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/process_args.h"
#include "app/window_events.h"
#include "backup/machine_id.h"

namespace ksrn {
namespace {

TEST(ProcessArgs, ProjectPathAndSelftest) {
  struct Case {
    std::vector<std::string> argv;
    bool selftest;
    std::optional<std::string> path;
    std::optional<std::string> not_project = std::nullopt;  // named as such when no project is given
  };
  // The first argument with a project extension wins, in either case of letters, so Show.KSRN
  // beats b.json. Arguments beginning with "-" are passed over, even "-a.ksrn", and a bare "json"
  // has no extension. The port after --serve is not reported as a wrong file. With --selftest no
  // path is opened.
  const std::vector<Case> cases = {
      {{"kestrune", "-x", "Show.KSRN", "b.json"}, false, "Show.KSRN"},
      {{"kestrune", "-a.ksrn"}, false, std::nullopt},
      {{"kestrune", ".json"}, false, ".json"},
      {{"kestrune", "json"}, false, std::nullopt, "json"},
      {{"kestrune", "a.ksrn", "--selftest"}, true, std::nullopt},
      {{"--selftest"}, true, std::nullopt},
      {{"kestrune", "--serve", "8080", "x.Json"}, false, "x.Json"},
      {{"kestrune", "/music/intro.wav", "-v", "notes.txt"}, false, std::nullopt, "/music/intro.wav"},
      {{"kestrune", "/music/intro.wav", "set.ksrn"}, false, "set.ksrn"},
  };
  for (const auto& c : cases) {
    const auto a = parse_process_args(c.argv);
    EXPECT_EQ(a.selftest, c.selftest) << c.argv.back();
    EXPECT_EQ(a.open_path, c.path) << c.argv.back();
    EXPECT_EQ(a.not_project, c.not_project) << c.argv.back();
  }
  const auto serve = parse_process_args({"kestrune", "--serve", "8080"});
  EXPECT_TRUE(serve.serve);
  EXPECT_EQ(serve.serve_port, 8080);
  // 70000 is above 65535, the highest port.
  EXPECT_TRUE(parse_process_args({"kestrune", "--serve", "70000"}).error);
}

TEST(FileUrls, DecodeToPaths) {
  // Incomplete or non-hex escapes stay as written, and "+" is not a space. The byte FF is not
  // valid UTF-8 and becomes U+FFFD, the bytes EF BF BD. A URL without the file scheme keeps its
  // prefix but is still decoded.
  const std::pair<const char*, const char*> cases[] = {
      {"file:///tmp/My%20Show.ksrn", "/tmp/My Show.ksrn"},
      {"file:///tmp/a%2", "/tmp/a%2"},
      {"file:///tmp/%zz+b", "/tmp/%zz+b"},
      {"file://", ""},
      {"file:///tmp/%FF.ksrn", "/tmp/\xEF\xBF\xBD.ksrn"},
      {"https://x/%41", "https://x/A"},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(path_from_url(url), path) << url;
}

class MachineIdFile : public ::testing::Test {
 protected:
  // The process id keeps test processes that run side by side out of each other's folder.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ksrn-id-" + std::to_string(::getpid()));
  std::filesystem::path file = dir / "backup-id";
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next load.
  void write(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
  // A missing file reads as empty text, which the test of a removed file relies on.
  std::string read() {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(MachineIdFile, ValidFileIsKeptByteIdentical) {
  write("00000000000000ff\n");
  EXPECT_EQ(load_machine_id(file), 255u);
  EXPECT_EQ(read(), "00000000000000ff\n");
  // Loading also sets the id that machine_id() answers: 0xff is 255.
  EXPECT_EQ(machine_id(), 255u);
}

TEST_F(MachineIdFile, InvalidOrZeroIsReplacedWithSixteenHexDigits) {
  // "0" is a readable number but not a usable id. The last text has seventeen digits, 2^64, one
  // more than 64 bits hold.
  for (const char* bad : {"0", "", "xyz", "10000000000000000"}) {
    write(bad);
    const uint64_t id = load_machine_id(file);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(read(), format_machine_id(id)) << bad;
    EXPECT_EQ(read().size(), 16u);
  }
  // A missing file is treated like an invalid one: a new id is made and written.
  std::filesystem::remove(file);
  EXPECT_EQ(read(), "");
  const uint64_t id = load_machine_id(file);
  EXPECT_EQ(read(), format_machine_id(id));
}

TEST(MachineId, ParseRules) {
  // Surrounding white space, one plus sign and any number of leading zeros are accepted; the value
  // must fit, not the digit count.
  EXPECT_EQ(parse_machine_id(" +00000000000000000000000aB \n"), 0xabu);
  EXPECT_EQ(parse_machine_id("ffffffffffffffff"), 0xffffffffffffffffull);
  EXPECT_FALSE(parse_machine_id("+"));
  EXPECT_FALSE(parse_machine_id("-1"));
  EXPECT_FALSE(parse_machine_id("1 2"));
  EXPECT_NE(new_machine_id(), new_machine_id());
}

}  // namespace
}  // namespace ksrn
