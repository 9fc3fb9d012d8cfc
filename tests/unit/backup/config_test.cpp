// Backup settings: reading, normalising, the exact "backup.json" layout, the ports and the identity file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "backup/config.h"
#include "backup/machine_id.h"

namespace ksrn {
namespace {

// Works in two stages: parsing throws ArgError on wrong types and on numbers that do not fit, then
// normalising repairs what did parse, such as role 9 becoming 3.
BackupConfig read_normal(const std::string& json) { return normalize_backup_config(backup_config_from_json(Json::parse(json))); }

TEST(BackupConfigRead, EnabledAloneTakesEveryOtherDefault) {
  const BackupConfig c = read_normal(R"({"enabled": true, "other": 5})");
  EXPECT_TRUE(c.enabled);
  EXPECT_EQ(c.group, "KSRN");
  EXPECT_EQ(c.role, 1);
  EXPECT_EQ(c.name, computer_name());
  EXPECT_TRUE(c.peers.empty());
  EXPECT_TRUE(c.follow);
}

// Roles are clamped to 1..3 and blank text falls back to the default. Peers are trimmed, empty
// ones dropped and duplicates kept, and only the first eight stay. An array is read by position:
// enabled, group, role, name.
TEST(BackupConfigRead, Normalisation) {
  struct Case {
    std::string json;
    std::string group, name;
    uint8_t role;
    std::vector<std::string> peers;
  };
  const std::string g50(50, 'g');
  // The limit is 40 code points, not bytes: 39 letters and one two-byte character stay, 41 bytes
  // in all, and no character is split. The outer blanks go before the cut; otherwise they would
  // use up part of the 40.
  const std::string name41 = "  " + std::string(39, 'n') + "\xC3\xBC\xC3\xBC  ";  // 41 code points
  const std::vector<Case> cases = {
      {R"({"role": 0})", "KSRN", computer_name(), 1, {}},
      {R"({"role": 9})", "KSRN", computer_name(), 3, {}},
      {R"({"group": "   ", "name": " \t "})", "KSRN", computer_name(), 1, {}},
      {R"({"group": ")" + g50 + R"("})", std::string(40, 'g'), computer_name(), 1, {}},
      {R"({"name": ")" + name41 + R"("})", "KSRN", std::string(39, 'n') + "\xC3\xBC", 1, {}},
      {R"({"peers": [" 10.0.0.2 ", "", "host", "host"]})", "KSRN", computer_name(), 1, {"10.0.0.2", "host", "host"}},
      {R"({"peers": ["1","2","3","4","5","6","7","8","9","10"]})", "KSRN", computer_name(), 1,
       {"1", "2", "3", "4", "5", "6", "7", "8"}},
      {R"([true, "G", 2, "N"])", "G", "N", 2, {}},
  };
  for (const auto& c : cases) {
    const BackupConfig got = read_normal(c.json);
    EXPECT_EQ(got.group, c.group) << c.json;
    EXPECT_EQ(got.name, c.name) << c.json;
    EXPECT_EQ(got.role, c.role) << c.json;
    EXPECT_EQ(got.peers, c.peers) << c.json;
  }
}

TEST(BackupConfigRead, RefusesWrongTypesAndRanges) {
  // 256 and -1 do not fit the 8-bit role and are refused here, whereas 9 fits and is left to
  // normalising.
  for (const char* json : {R"({"role": 256})", R"({"role": -1})", R"({"role": "2"})", R"({"enabled": 1})",
                           R"({"peers": [1]})", R"({"group": null})", R"([1,2,3,4,5,6,7])", "5", R"("x")"})
    EXPECT_THROW(backup_config_from_json(Json::parse(json)), ArgError) << json;
}

// An empty peer list stays on one line as [], a filled one puts each entry on its own line, and no
// newline ends the text.
TEST(BackupConfigFile, ExactLayout) {
  BackupConfig c;
  c.enabled = true;
  c.group = "Show \"A\"";
  c.role = 2;
  c.name = "Main";
  EXPECT_EQ(backup_config_file_text(c),
            "{\n  \"enabled\": true,\n  \"group\": \"Show \\\"A\\\"\",\n  \"role\": 2,\n  \"name\": \"Main\",\n"
            "  \"peers\": [],\n  \"follow\": true\n}");
  c.peers = {"10.0.0.2", "b"};
  EXPECT_EQ(backup_config_file_text(c),
            "{\n  \"enabled\": true,\n  \"group\": \"Show \\\"A\\\"\",\n  \"role\": 2,\n  \"name\": \"Main\",\n"
            "  \"peers\": [\n    \"10.0.0.2\",\n    \"b\"\n  ],\n  \"follow\": true\n}");
  EXPECT_EQ(parse_backup_config_file(backup_config_file_text(c)), c);
}

TEST(BackupConfigFile, StrictReaderRefusesTheWholeFile) {
  // One bad value yields no config at all, not one with that field defaulted. A repeated key and
  // text after the closing brace count as bad too.
  for (const char* text : {R"({"role": 300})", R"({"group": "a", "group": "b"})", R"({"enabled": true} x)",
                           R"({"enabled": "yes"})", ""})
    EXPECT_FALSE(parse_backup_config_file(text)) << text;
  EXPECT_TRUE(parse_backup_config_file(" \n{\"enabled\": true}\n "));
}

// The whole text must be a number: a leading plus is accepted, a trailing blank is not. 65535 is
// the highest port, and 65536 falls back to the default.
TEST(BackupPorts, EnvironmentValues) {
  struct Case {
    const char* value;
    uint16_t port;
  };
  for (const Case& c : std::vector<Case>{{"+40500", 40500}, {"40500 ", 40404}, {"-1", 40404}, {"65536", 40404},
                                         {"", 40404}, {"4a0", 40404}, {"+", 40404}, {"65535", 65535},
                                         // 0 would bind a random port nobody sends to: the default applies
                                         {"0", 40404}, {nullptr, 40404}})
    EXPECT_EQ(parse_backup_port(c.value, 40404), c.port) << (c.value ? c.value : "(unset)");
}

TEST(MachineIdFile, ParsesOrRenews) {
  EXPECT_EQ(parse_machine_id(" 1A2b\n"), 0x1a2bu);
  EXPECT_EQ(parse_machine_id("+1f"), 0x1fu);
  // Leading zeros do not count towards the size, so this long text is just 0xff, while the long
  // run of ones below overflows 64 bits.
  EXPECT_EQ(parse_machine_id("00000000000000000000ff"), 0xffu);
  for (const char* bad : {"0", "0000", "", "g1", "11111111111111111", "-1", "+"})
    EXPECT_FALSE(parse_machine_id(bad)) << bad;
  // The parser refuses zero, so a new identity of zero could not be read back from its file.
  for (int i = 0; i < 100; ++i) EXPECT_NE(new_machine_id(), 0u);
}

}  // namespace
}  // namespace ksrn
