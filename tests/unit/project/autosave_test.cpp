/*
 * Runs the autosave against a temporary folder and checks what it leaves on disk and what a later
 * start can read back. Pushed project and state texts are written in the background, so the tests
 * wait for idle before they look at files or status. A project write also stores the songs it
 * names, keeps the former project as a previous copy and deletes song files that neither copy
 * names. Loading takes the newest readable copy, puts its songs into the store under new ids and
 * counts starts, so that a project which keeps failing to boot is set aside.
 */
#include "project/autosave.h"

#include <gtest/gtest.h>

#include "project/audio_refs.h"
#include "project/project_load.h"
#include "test_dir.h"
#include "util/atomic_write.h"
#include "util/base64.h"

namespace ksrn {
namespace {

using test::slurp;
using test::spit;
using test::TempDir;
namespace fs = std::filesystem;

// Different sizes or seeds give different content and therefore different file names, which lets
// the tests tell songs apart by name alone.
AudioBytes song_bytes(size_t n, uint8_t seed) {
  AudioBytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 13 + seed);
  return b;
}

std::string bin_name(const AudioBytes& b) { return song_file_name(content_key(b), b.size()); }

// Lists every entry of the folder, not just the song files, so a stray or leftover file also fails
// a comparison.
std::set<std::string> bins(const fs::path& audio) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(audio)) out.insert(e.path().filename());
  return out;
}

// The members are built in this order, and folder needs dir to exist first. The store belongs to
// the fixture, so it outlives each Autosave that a test creates on it.
struct AutosaveTest : ::testing::Test {
  TempDir dir;
  fs::path folder = dir / "autosave";
  SharedAudioStore shared;
  std::string put(const AudioBytes& b, const std::string& mime = "audio/wav") {
    AudioStoreLock lock(shared);
    return store_audio_bytes(lock.store(), mime, b);
  }
  // Each call stands for a new program start on the same folder: the files remain, but nothing the
  // previous object held in memory does. The audio folder is created up front so that tests can
  // place files in it or list it before any write.
  std::unique_ptr<Autosave> make(SharedAudioStore& store) {
    auto a = std::make_unique<Autosave>(store);
    fs::create_directories(folder / "audio");
    a->set_dir(folder);
    return a;
  }
  // Builds the smallest project text that names the given songs in order. An empty list gives an
  // empty clips array, which is still a valid project.
  static std::string session(const std::vector<std::string>& ids) {
    std::string s = R"({"v":3,"project":{"clips":[)";
    for (size_t i = 0; i < ids.size(); ++i) s += (i ? "," : "") + audio_placeholder(ids[i]);
    return s + "]}}";
  }
};

TEST_F(AutosaveTest, WritesProjectSongsAndStateWithPreviousCopies) {
  auto as = make(shared);
  const AudioBytes one = song_bytes(1000, 1), two = song_bytes(2000, 2);
  const std::string a = put(one), b = put(two, "audio/mpeg");
  EXPECT_TRUE(as->wait_idle(0));  // never started
  // a77 was never stored. The project text must still be saved unchanged, with its placeholder,
  // while the audio table leaves that id out.
  as->push_light(session({a, b, "a77"}));
  as->push_state(R"({"v":1,"zoom":2})");
  ASSERT_TRUE(as->wait_idle(10));

  auto doc = read_project_doc(folder / "project.json");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->light, session({a, b, "a77"}));
  ASSERT_EQ(doc->audio.size(), 2u);  // the id the store does not hold gets no entry
  EXPECT_EQ(doc->audio.at(b).f, bin_name(two));
  EXPECT_EQ(doc->audio.at(b).mime, "audio/mpeg");
  EXPECT_EQ(slurp(folder / "audio" / bin_name(one)), std::string(one.begin(), one.end()));
  EXPECT_EQ(slurp(folder / "state.json"), R"({"v":1,"zoom":2})");
  const std::string text = slurp(folder / "project.json");
  EXPECT_TRUE(text.starts_with(R"({"at":)")) << text;
  EXPECT_NE(text.find(R"(,"audio":{"a1":{"f":")" + bin_name(one) + R"(","mime":"audio/wav"},"a2":)"), std::string::npos);
  EXPECT_TRUE(text.ends_with(R"(,"v":1})"));

  // Second push: previous copies appear; a song neither project names any more is deleted, a song the
  // previous project names stays, a file that is not ".bin" is never touched.
  spit(folder / "audio" / "notes.txt", "x");
  // It has the song file ending but no project names it, so the next project write must delete it.
  // The text file beside it must survive.
  spit(folder / "audio" / "0000000000000000-1.bin", "y");
  as->push_light(session({b}));
  as->push_state(R"({"v":2})");
  ASSERT_TRUE(as->wait_idle(10));
  EXPECT_EQ(read_project_doc(folder / "project.prev.json")->light, session({a, b, "a77"}));
  EXPECT_EQ(slurp(folder / "state.prev.json"), R"({"v":1,"zoom":2})");
  // The current project names only the second song, but the previous copy still names the first,
  // so both files are needed for a fallback.
  EXPECT_EQ(bins(folder / "audio"), (std::set<std::string>{bin_name(one), bin_name(two), "notes.txt"}));
  // This push moves the project without the first song into the previous copy as well. Now neither
  // copy names that song and its file can go.
  as->push_light(session({b}));
  ASSERT_TRUE(as->wait_idle(10));
  EXPECT_EQ(bins(folder / "audio"), (std::set<std::string>{bin_name(two), "notes.txt"}));
  EXPECT_GE(as->status().writes, 3u);  // a push pair may take one cycle or two
  EXPECT_EQ(as->status().error, std::nullopt);
}

// The second Autosave has never seen the earlier project, and its store is empty. Its first write
// turns the project on disk into the previous copy, so the songs to keep must be read from that
// file and not from memory.
TEST_F(AutosaveTest, FirstWriteKeepsTheSongsOfTheRotatedCopy) {
  const AudioBytes old_song = song_bytes(500, 7);
  {
    SharedAudioStore earlier;
    auto as = make(earlier);
    std::string id;
    {
      // The inner scope releases the store lock before the push and the wait, so the lock is not
      // held while the autosave works on another thread.
      AudioStoreLock lock(earlier);
      id = store_audio_bytes(lock.store(), "audio/wav", old_song);
    }
    as->push_light(session({id}));
    ASSERT_TRUE(as->wait_idle(10));
  }
  auto as = make(shared);
  as->push_light(session({}));
  ASSERT_TRUE(as->wait_idle(10));
  EXPECT_TRUE(fs::exists(folder / "audio" / bin_name(old_song)));  // project.prev.json still names it
}

TEST_F(AutosaveTest, FailedCycleIsReportedAndKeptAfterLaterSuccess) {
  auto as = make(shared);
  fs::create_directories(folder / "state.json" / "blocker");  // a folder in the way: the rename fails
  as->push_state("{}");
  // Becoming idle means the work has ended, not that it succeeded. Failure shows only in the
  // status.
  ASSERT_TRUE(as->wait_idle(10));
  EXPECT_EQ(as->status().error, "state: Is a directory (os error 21)");
  as->push_light(session({}));
  ASSERT_TRUE(as->wait_idle(10));
  const auto st = as->status();
  EXPECT_EQ(st.error, "state: Is a directory (os error 21)");
  // The count covers cycles that ran, including the failed one: one for the state and one for the
  // project.
  EXPECT_EQ(st.writes, 2u);
  EXPECT_EQ(st.to_json().dump(), R"({"busy":false,"dir":")" + folder.string() +
                                     R"x(","error":"state: Is a directory (os error 21)","setAside":null,"writes":2})x");
}

TEST_F(AutosaveTest, RestorePutsSongsBackUnderFreshIds) {
  const AudioBytes one = song_bytes(1000, 1), two = song_bytes(2000, 2);
  {
    auto as = make(shared);
    const std::string a = put(one), b = put(two, "");
    as->push_light(session({a, b, "a9"}));
    ASSERT_TRUE(as->wait_idle(10));
  }
  SharedAudioStore fresh;
  {
    AudioStoreLock lock(fresh);
    // Occupying a1 shows that restore cannot reuse the saved ids: the saved a1 has to get another
    // id, and the project text must be rewritten to match.
    store_audio_bytes(lock.store(), "x", song_bytes(10, 0));  // a1 is taken in the new process
  }
  auto as = make(fresh);
  auto r = as->load();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->from_prev);
  // Only a9 had no song when the project was saved. It is given a placeholder id with a letter
  // other than the store's own, so an id that the store hands out later cannot match it by
  // accident.
  ASSERT_EQ(r->missing.size(), 1u);
  EXPECT_TRUE(is_valid_audio_id(r->missing[0]));
  EXPECT_NE(r->missing[0][0], 'a');
  const auto ids = list_audio_refs(r->light);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[2], r->missing[0]);
  // The lock is taken only after the load, which needs the store itself to insert the songs.
  AudioStoreLock lock(fresh);
  EXPECT_EQ(*find_audio(lock.store(), ids[0])->data, one);
  EXPECT_EQ(*find_audio(lock.store(), ids[1])->data, two);
  EXPECT_EQ(find_audio(lock.store(), ids[1])->mime, "audio/mpeg");  // an empty MIME text restores as mp3
  EXPECT_EQ(slurp(folder / "boot.json"), "1");
}

// A large song from a project file joins the store before its content key is known: the autosave names its
// file by that key (as files written before are named, so an existing file is kept) and the restore finds it.
TEST_F(AutosaveTest, SongOfAProjectLoadIsWrittenUnderItsContentKeyAndRestored) {
  const AudioBytes song = song_bytes(SongKey::kBesideFrom + 2000, 3);
  spit(dir / "show.ksrn", R"({"c":"data:audio/wav;base64,)" + base64_encode(song) + R"("})");
  // Loading the file puts the embedded song into the store and leaves a placeholder in the
  // returned text, from which the id is read.
  const std::string id = list_audio_refs(load_project_file((dir / "show.ksrn").string(), shared).value()).at(0);
  {
    auto as = make(shared);
    as->push_light(session({id}));
    ASSERT_TRUE(as->wait_idle(10));
  }
  EXPECT_EQ(read_project_doc(folder / "project.json")->audio.at(id).f, bin_name(song));
  SharedAudioStore fresh;
  auto r = make(fresh)->load();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->missing.empty());
  AudioStoreLock lock(fresh);
  EXPECT_EQ(*find_audio(lock.store(), list_audio_refs(r->light).at(0))->data, song);
}

TEST_F(AutosaveTest, DamagedOrMissingSongFilesAreReportedMissing) {
  const AudioBytes one = song_bytes(1000, 1), two = song_bytes(2000, 2);
  {
    auto as = make(shared);
    as->push_light(session({put(one), put(two)}));
    ASSERT_TRUE(as->wait_idle(10));
  }
  AudioBytes damaged = two;
  // One flipped bit leaves the length at 2000 bytes, so the name and size still fit and only
  // checking the content reveals the damage.
  damaged[5] ^= 1;
  spit(folder / "audio" / bin_name(two), std::string(damaged.begin(), damaged.end()));
  fs::remove(folder / "audio" / bin_name(one));
  SharedAudioStore fresh;
  auto r = make(fresh)->load();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->missing.size(), 2u);
  // Damaged bytes must not reach the store, not even under a new id.
  EXPECT_TRUE(AudioStoreLock(fresh).store().by_id.empty());
}

TEST_F(AutosaveTest, TruncatedProjectFallsBackToThePreviousCopy) {
  {
    auto as = make(shared);
    // The trailing space marks the first version. Both texts mean the same project, so the exact
    // text shows which copy was loaded.
    as->push_light(session({}) + " ");
    ASSERT_TRUE(as->wait_idle(10));
    as->push_light(session({}));
    ASSERT_TRUE(as->wait_idle(10));
  }
  const std::string text = slurp(folder / "project.json");
  // Half of the document is no longer valid JSON, so the load has to turn to the previous copy,
  // which holds the marked text.
  spit(folder / "project.json", text.substr(0, text.size() / 2));
  auto r = make(shared)->load();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->from_prev);
  EXPECT_EQ(r->light, session({}) + " ");
  EXPECT_TRUE(r->to_json().dump().starts_with(R"({"at":)"));
}

// Starts are counted only when there is a project that could cause a crash. An empty folder must
// not move towards the limit.
TEST_F(AutosaveTest, NothingToRestoreLeavesTheBootCounterAlone) {
  auto as = make(shared);
  EXPECT_EQ(as->load(), std::nullopt);
  EXPECT_FALSE(fs::exists(folder / "boot.json"));
}

TEST_F(AutosaveTest, FourthStartWithoutCleanBootSetsTheProjectAside) {
  {
    auto as = make(shared);
    as->push_light(session({put(song_bytes(100, 3))}));
    as->push_state("{}");
    ASSERT_TRUE(as->wait_idle(10));
  }
  for (int start = 1; start <= 3; ++start) {
    // Every round makes a new object, and the guard runs once per object. The counter therefore
    // reads 1, 2 and 3 although all rounds share one process.
    auto as = make(shared);
    EXPECT_TRUE(as->load()) << start;
    EXPECT_EQ(slurp(folder / "boot.json"), std::to_string(start));
    EXPECT_TRUE(as->load()) << "later calls of one process skip the guard";
  }
  auto as = make(shared);
  // The counter already stands at 3, so this load moves the project and its song into the crashed
  // folder instead of returning them. The state file stays, and the counter returns to 0 so that
  // the next project starts with a full set of tries.
  EXPECT_EQ(as->load(), std::nullopt);
  const auto aside = as->status().set_aside;
  ASSERT_TRUE(aside);
  EXPECT_TRUE(fs::path(*aside).filename().string().starts_with("crashed-" + std::to_string(::getpid()) + "-"));
  EXPECT_TRUE(fs::exists(fs::path(*aside) / "project.json"));
  EXPECT_EQ(bins(fs::path(*aside) / "audio").size(), 1u);
  EXPECT_TRUE(fs::is_empty(folder / "audio"));
  EXPECT_TRUE(fs::exists(folder / "state.json"));
  EXPECT_EQ(slurp(folder / "boot.json"), "0");
  EXPECT_EQ(as->load(), std::nullopt);
  // A clean boot resets the counter.
  spit(folder / "boot.json", "2");
  as->write_boot_count(0);
  EXPECT_EQ(slurp(folder / "boot.json"), "0");
}

// Surrounding white space and a single plus sign are accepted. The largest value is 4294967295;
// one more gives 0 rather than wrapping or being capped. Unreadable text also counts as 0, so a
// damaged counter file cannot set a project aside.
TEST(BootCount, Parsing) {
  const struct {
    const char* text;
    uint64_t n;
  } cases[] = {{"3\n", 3}, {" +2 ", 2}, {"", 0}, {"-1", 0}, {"x", 0}, {"4294967295", 4294967295u},
               {"4294967296", 0}, {"1 2", 0}, {"++1", 0}};
  for (const auto& c : cases) EXPECT_EQ(parse_boot_count(c.text), c.n) << c.text;
}

TEST_F(AutosaveTest, StateRestoreNeedsAJsonObject) {
  auto as = make(shared);
  EXPECT_EQ(as->load_state(), std::nullopt);
  // An array is valid JSON but not an object, so the previous copy is used. Its text comes back
  // exactly as stored, outer spaces included.
  spit(folder / "state.json", "[1]");
  spit(folder / "state.prev.json", " {\"a\": 1} ");
  EXPECT_EQ(as->load_state(), " {\"a\": 1} ");
  spit(folder / "state.json", "{\"b\":2}");
  EXPECT_EQ(as->load_state(), "{\"b\":2}");
  spit(folder / "state.json", "{");
  spit(folder / "state.prev.json", "\"text\"");
  EXPECT_EQ(as->load_state(), std::nullopt);
}

TEST_F(AutosaveTest, WithoutFolderNothingIsWritten) {
  // Built directly rather than through make, so no folder is ever set. Pushes are then dropped
  // instead of queued, which is why waiting with a limit of 0 succeeds at once.
  Autosave as(shared);
  as.push_light("x");
  as.push_state("{}");
  EXPECT_TRUE(as.wait_idle(0));
  EXPECT_EQ(as.load(), std::nullopt);
  EXPECT_EQ(as.status().to_json().dump(), R"({"busy":false,"dir":null,"error":null,"setAside":null,"writes":0})");
}

// A document may be an object or an array with the fields in the order at, audio, light. Only
// light is required, and a song entry needs f but not mime. Repeated known fields are refused,
// while a repeated song id takes the last entry. Unknown fields are skipped without checking them
// for duplicates, and text after the document makes it invalid.
TEST(ProjectDocReading, Rules) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {R"({"at":5,"audio":{"a1":{"f":"x.bin","mime":"m"}},"light":"L","v":1})", true},
      {R"({"light":"L"})", true},
      {R"([5,{"a1":["x.bin","m"]},"L"])", true},
      {R"({"audio":{"a1":{"f":"x.bin"},"a1":{"f":"y.bin"}},"light":"L"})", true},  // last entry wins
      {R"({"light":"L","light":"M"})", false},
      {R"({"audio":{"a1":{"f":"x","f":"y"}},"light":"L"})", false},
      {R"({"at":-1,"light":"L"})", false},
      {R"({"at":1.5,"light":"L"})", false},
      {R"({"audio":{"a1":{"mime":"m"}},"light":"L"})", false},
      {R"({"audio":[],"light":"L"})", false},
      {R"({"light":5})", false},
      {R"({"at":1})", false},
      {R"({"light":"L"} x)", false},
      {R"({"light":"L","extra":{"k":1,"k":2}})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_project_doc(c.text).has_value(), c.valid) << c.text;
  EXPECT_EQ(parse_project_doc(R"({"audio":{"a1":{"f":"x.bin"},"a1":{"f":"y.bin"}},"light":"L"})")->audio.at("a1").f, "y.bin");
}

}  // namespace
}  // namespace ksrn
