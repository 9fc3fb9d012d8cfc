/*
 * Checks how the MIDI shortcut map of Resolume is found and read. Environment variables give a
 * list of candidate folders; in each, the active preset's name leads to a preset file, and a small
 * XML scanner takes entries and input names from it and the preferences. The first folder that can
 * be read answers, otherwise an error or an empty map is returned. A cached form of the read
 * compares file stamps and reads again when one changes. The variables are process-wide, so the
 * fixture clears them first and restores them afterwards.
 */
#include "resolume/midi_map.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "resolume/xml_scan.h"
#include "support/best_time.h"
#include "support/temp_dir.h"

namespace ksrn {
namespace {

namespace fs = std::filesystem;

// KSRN_SOURCE_DIR must be set when the tests run, since a std::string cannot be built from a null
// pointer.
std::string fixture_docs() { return std::string(std::getenv("KSRN_SOURCE_DIR")) + "/tests/fixtures/midi/resolume/Documents"; }

// Sets the variables the folder search reads, and puts the old values back.
class ResolumeEnv : public ::testing::Test {
 protected:
  static constexpr const char* kVars[] = {"KSRN_RESOLUME_DIR", "HOME", "USERPROFILE", "OneDrive"};
  // Holds one entry for each name in kVars, in the same order. An empty optional means the
  // variable was not set, which differs from being set to an empty text.
  std::vector<std::optional<std::string>> saved;
  void SetUp() override {
    for (const char* v : kVars) {
      const char* x = std::getenv(v);
      saved.push_back(x ? std::optional<std::string>(x) : std::nullopt);
      // Cleared so that a Resolume folder of the user running the tests cannot take part in the
      // search.
      unsetenv(v);
    }
  }
  void TearDown() override {
    for (size_t i = 0; i < saved.size(); ++i)
      saved[i] ? setenv(kVars[i], saved[i]->c_str(), 1) : unsetenv(kVars[i]);
  }
};

TEST(XmlScan, Attributes) {
  using A = XmlAttrs;
  // Entities are decoded in a single pass, so a doubly escaped ampersand comes out escaped once.
  // Numeric references such as &#65; are left as they are.
  const std::pair<std::string, A> cases[] = {
      {R"( a="1" b='2' c = "3"/)", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {R"( x y="1")", {{"y", "1"}}},                      // a name without "=" is dropped
      {R"( a=1 b="2")", {{"b", "2"}}},                    // an unquoted value is dropped
      {R"( a="unclosed)", {{"a", "unclosed"}}},           // runs to the end
      {R"( a=)", {}},
      {R"( a="x" a="y")", {{"a", "x"}, {"a", "y"}}},      // duplicates kept in order
      {R"( v="A&amp;amp;B" w="&lt;&#65;&gt;")", {{"v", "A&amp;B"}, {"w", "<&#65;>"}}},
      {R"( ns:k.e-y_1="v")", {{"ns:k.e-y_1", "v"}}},
      {"\ta\t=\"tab\"", {}},                               // only spaces may surround "="
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_xml_attrs(text), want) << text;
  // The decoded ampersand is not joined with the lt; after it to form a second entity.
  EXPECT_EQ(xml_unescape("&quot;&apos;&amp;lt;"), "\"'&lt;");
}

TEST(XmlScan, Tags) {
  using V = std::vector<std::string_view>;
  // A result is the text between the tag name and the closing bracket, including a final slash.
  // The tag called devices does not match, because the name has to end where device ends.
  EXPECT_EQ(find_xml_tags(R"(<device a="1"/><devices b="2"><device>)", "device"), (V{R"( a="1"/)", ""}));
  EXPECT_EQ(find_xml_tags("<device\na='1'>", "device"), (V{"\na='1'"}));
  // Tag names are compared with their letter case.
  EXPECT_EQ(find_xml_tags("<Device x='1'>", "device"), V{});
  EXPECT_EQ(find_xml_tags("<device a='1'><device b='2'", "device"), (V{" a='1'"}));  // no ">" ends it
  EXPECT_EQ(find_xml_tags("text <device", "device"), V{});
}

// A preferences file naming 200,000 devices (each twice) is read in one pass: names kept once each, in the
// order they first appear. A search of the names kept per name took about a minute and still gave the right
// list, so the time is bounded against a linear baseline in the same run: the same tags found and their
// names taken, without the deduplication.
TEST(ResolumeMidiInputs, ManyDeviceNamesAreDeduplicatedInOrder) {
  constexpr int kNames = 200'000;
  std::string xml = "<inputDevices>";
  // The second round repeats the names of the first, so half of the 400,000 tags are duplicates.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < kNames; ++i) xml += "<device name=\"d" + std::to_string(i) + "\"/>";
  // Control surfaces give their name in the port attribute. d7 is known already and last is new,
  // which makes the expected count 200,000 + 1.
  xml += "</inputDevices><controlSurfaces><device port=\"d7\"/><device port=\"last\"/></controlSurfaces>";
  std::vector<std::string> inputs;
  // The list is assigned and not appended to, so timing the call more than once leaves the same
  // result.
  const auto read_time = test::best_time([&] { inputs = parse_midi_inputs(xml); });
  const auto baseline_time = test::best_time([&] {
    std::vector<std::string> names;
    for (const auto tag : find_xml_tags(xml, "device")) {
      const XmlAttrs attrs = parse_xml_attrs(tag);
      if (const std::string* v = xml_attr(attrs, "name")) names.push_back(*v);
    }
    // The two control surface tags have no name attribute and add nothing here. A failed ASSERT in
    // a lambda leaves just the lambda, not the test.
    ASSERT_EQ(names.size(), size_t(2 * kNames));
  });
  ASSERT_EQ(inputs.size(), size_t(kNames) + 1);
  EXPECT_EQ(inputs[0], "d0");
  EXPECT_EQ(inputs[kNames - 1], "d199999");
  EXPECT_EQ(inputs[kNames], "last");
  // The deduplication costs about as much again; a search per name costs hundreds of times the baseline.
  EXPECT_LT(read_time, baseline_time * 10) << "read " << read_time.count() << " ns, baseline " << baseline_time.count();
}

TEST_F(ResolumeEnv, FolderList) {
  const auto dirs = [] { return resolume_dirs(); };
  // A value of blanks counts as not set, so the search falls back to HOME.
  setenv("KSRN_RESOLUME_DIR", "  ", 1);
  setenv("HOME", "/Users/show", 1);
  EXPECT_EQ(dirs(), (std::vector<std::string>{"/Users/show/Documents/Resolume Arena", "/Users/show/Documents/Resolume Avenue"}));
  // A value that is not blank is used exactly as written, with its trailing space, and replaces
  // the whole list.
  setenv("KSRN_RESOLUME_DIR", "/tmp/res ", 1);
  EXPECT_EQ(dirs(), (std::vector<std::string>{"/tmp/res "}));
  unsetenv("KSRN_RESOLUME_DIR");
  // HOME and USERPROFILE name the same folder here apart from the final slash, and it is listed
  // once. The OneDrive folder below it comes with USERPROFILE, as HOME alone gave none above. The
  // order puts each Arena folder before the first Avenue one.
  setenv("HOME", "/h/", 1);
  setenv("USERPROFILE", "/h", 1);
  setenv("OneDrive", "/od", 1);
  EXPECT_EQ(dirs(), (std::vector<std::string>{
                        "/h/Documents/Resolume Arena", "/h/OneDrive/Documents/Resolume Arena", "/od/Documents/Resolume Arena",
                        "/h/Documents/Resolume Avenue", "/h/OneDrive/Documents/Resolume Avenue", "/od/Documents/Resolume Avenue"}));
  // A value that is not valid UTF-8 is passed over, which leaves no folder at all.
  setenv("HOME", "/bad\xFF", 1);
  unsetenv("USERPROFILE");
  unsetenv("OneDrive");
  EXPECT_EQ(dirs(), std::vector<std::string>{});
}

TEST_F(ResolumeEnv, ArenaFailsAvenueAnswers) {
  // The search adds Documents itself, so HOME has to be the parent of the fixture folder.
  setenv("HOME", fs::path(fixture_docs()).parent_path().c_str(), 1);
  const ResolumeMidiMap map = read_resolume_midi_map();
  // The Arena folder names a preset whose file does not exist. That failure is forgotten once
  // Avenue can be read.
  EXPECT_EQ(map.error, std::nullopt);
  EXPECT_EQ(map.app, "Resolume Avenue");
  EXPECT_EQ(map.preset, "My Set");
  EXPECT_EQ(map.file, fixture_docs() + "/Resolume Avenue/Shortcuts/MIDI/My Set.xml");
  EXPECT_GT(map.modified, 0u);
  EXPECT_EQ(map.inputs, (std::vector<std::string>{"APC40 mkII", "TouchOSC Bridge", "Launch Control"}));
  const Json entries = midi_map_json(map)["entries"];
  // The second device keeps an escaped ampersand because the file has it escaped twice and one
  // pass is undone. An option of -1 stands beside entries that have none.
  EXPECT_EQ(entries.dump(),
            R"([{"device":"APC40 mkII","kind":"note","ch":1,"num":60,"path":"/composition/layers/1/clips/1/connect","node":"Connect","behaviour":2,"option":3,"choices":5},)"
            R"({"device":"A&amp;B","kind":"note","ch":2,"num":16,"path":"/composition/layers/2/video/opacity","node":"Opacity","behaviour":7,"option":-1,"choices":0},)"
            R"({"device":"","kind":"cc","ch":1,"num":0,"path":"/composition/master","node":"Master","behaviour":0,"option":-1,"choices":4},)"
            R"({"device":"APC40 mkII","kind":"pc","ch":6,"num":46,"path":"/composition/speed","node":"Speed","behaviour":0,"option":-1,"choices":0}])");
  std::vector<std::string> keys;
  const Json whole = midi_map_json(map);
  for (const auto& [k, v] : whole.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"app", "preset", "file", "modified", "entries", "error", "inputs"}));
}

TEST_F(ResolumeEnv, ErrorsOfTheLastFolderThatGotPastItsActivePresets) {
  // Pointing the variable at the Arena folder leaves no second candidate, so its error is what the
  // caller sees.
  setenv("KSRN_RESOLUME_DIR", (fixture_docs() + "/Resolume Arena").c_str(), 1);
  ResolumeMidiMap map = read_resolume_midi_map();
  const std::string missing = fixture_docs() + "/Resolume Arena/Shortcuts/MIDI/Missing Set.xml";
  EXPECT_EQ(map.error, missing + ": No such file or directory (os error 2)");
  EXPECT_EQ(midi_map_json(map).dump(),
            R"({"app":"","preset":"","file":"","modified":0,"entries":[],"error":")" + missing +
                R"J(: No such file or directory (os error 2)","inputs":[]})J");

  setenv("KSRN_RESOLUME_DIR", "/nonexistent/ksrn", 1);
  // A folder that does not exist is no error: the result is an empty map with a null error.
  EXPECT_EQ(midi_map_json(read_resolume_midi_map())["error"], nullptr);

  test::TempDir dir;
  setenv("KSRN_RESOLUME_DIR", dir.path().c_str(), 1);
  // A preset attribute that is empty, blank or absent gives the same message. A name with a slash
  // or a backslash is refused before it can lead out of the MIDI folder, on whichever platform
  // that character separates paths.
  const struct {
    std::string active;
    std::string error;
  } cases[] = {
      {R"(<ShortcutPresetManager MidiShortcutPreset=""/>)", "no MIDI preset is active in Resolume"},
      {R"(<ShortcutPresetManager MidiShortcutPreset="  "/>)", "no MIDI preset is active in Resolume"},
      {R"(<ShortcutPresetManager KeyboardShortcutPreset="x"/>)", "no MIDI preset is active in Resolume"},
      {R"(<ShortcutPresetManager MidiShortcutPreset="../../../etc/passwd"/>)",
       dir.path() + "/Shortcuts/MIDI/../../../etc/passwd.xml: preset name contains a path separator or NUL"},
      {R"(<ShortcutPresetManager MidiShortcutPreset="a\b"/>)",
       dir.path() + "/Shortcuts/MIDI/a\\b.xml: preset name contains a path separator or NUL"},
  };
  for (const auto& c : cases) {
    dir.file("Shortcuts/activePresets.xml", c.active);
    EXPECT_EQ(read_resolume_midi_map().error, c.error) << c.active;
  }
  // A preset file over 16 MiB is unreadable.
  dir.file("Shortcuts/activePresets.xml", R"(<ShortcutPresetManager MidiShortcutPreset="Big"/>)");
  const std::string big = dir.file("Shortcuts/MIDI/Big.xml", "");
  // Lengthening the file with truncate gives it 16,777,217 bytes, one over the limit, without
  // writing that much data.
  ASSERT_EQ(::truncate(big.c_str(), (16 << 20) + 1), 0);
  EXPECT_EQ(read_resolume_midi_map().error, big + ": file is larger than 16 MiB");
}

TEST_F(ResolumeEnv, CacheAnswersUntilAStampChanges) {
  test::TempDir home;
  // The test rewrites and removes files, so it works on a copy and leaves the fixtures as they
  // are.
  fs::copy(fixture_docs(), home.path() + "/Documents", fs::copy_options::recursive);
  setenv("HOME", home.path().c_str(), 1);
  const std::string avenue = home.path() + "/Documents/Resolume Avenue";
  const std::string preset = avenue + "/Shortcuts/MIDI/My Set.xml";
  // Rewrites a file with the same size and modification time, so only a real read can see the change.
  const auto rewrite_unstamped = [](const std::string& path, const std::string& from, const std::string& to) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    std::string text;
    {
      std::ifstream in(path, std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    // The new text must be as long as the old one, or the file size would change and give the
    // rewrite away.
    text.replace(at, from.size(), to);
    // The temporary stream is closed at the end of this statement, so the write is finished before
    // the old times are put back below.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    const timespec ts[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
  };
  // An empty map makes at(0) throw, so a failed read cannot pass for a path.
  const auto first_path = [] { return resolume_midi_map_task().entries.at(0).path; };

  // This first call fills the cache that the following steps depend on.
  EXPECT_EQ(first_path(), "/composition/layers/1/clips/1/connect");
  rewrite_unstamped(preset, "layers/1/clips/1", "layers/9/clips/9");
  EXPECT_EQ(first_path(), "/composition/layers/1/clips/1/connect");  // cached

  // Touching midi.xml changes its stamp: read again.
  const timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (avenue + "/Preferences/midi.xml").c_str(), later, 0), 0);
  // The earlier rewrite shows up only now, which proves that the preset was read again and not
  // just the touched file.
  EXPECT_EQ(first_path(), "/composition/layers/9/clips/9/connect");

  // A file appearing in another candidate folder forces a read too.
  rewrite_unstamped(preset, "layers/9/clips/9", "layers/8/clips/8");
  EXPECT_EQ(first_path(), "/composition/layers/9/clips/9/connect");
  const std::string arena = home.path() + "/Documents/Resolume Arena";
  fs::create_directories(arena + "/Preferences");
  // Arena gets no active preset file, so Avenue still answers; the new file's part is to change
  // the set of stamps.
  std::ofstream(arena + "/Preferences/midi.xml") << "<x/>";
  EXPECT_EQ(first_path(), "/composition/layers/8/clips/8/connect");

  // A map with an error is never cached: every call reads again.
  fs::remove(preset);
  EXPECT_TRUE(resolume_midi_map_task().error);
  std::ofstream(preset) << R"(<Shortcut a="1"><ShortcutPath name="InputPath" path="/p"/><RawInputMessage key="144"/></Shortcut>)";
  // Had the error been cached, the map would still be empty here. The new file is found at once.
  EXPECT_EQ(first_path(), "/p");
}

}  // namespace
}  // namespace ksrn
