#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "project/audio_refs.h"
#include "project/project_load.h"
#include "project/project_save.h"
#include "test_dir.h"
#include "util/base64.h"

namespace ksrn {
namespace {

using test::slurp;
using test::spit;
using test::TempDir;
namespace fs = std::filesystem;

AudioBytes song_bytes(size_t n, uint8_t seed) {
  AudioBytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 31 + seed);
  return b;
}

struct Fixture : ::testing::Test {
  TempDir dir;
  SharedAudioStore shared;
  std::string put(const AudioBytes& b, const std::string& mime) {
    AudioStoreLock lock(shared);
    return store_audio_bytes(lock.store(), mime, b);
  }
  Outcome<SaveResult> save(const std::string& path, const std::string& doc) {
    return save_project_task(path, doc, *take_audio_snapshot(doc, shared));
  }
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().extension() == ".tmp") out.push_back(e.path().filename());
    return out;
  }
};

using ProjectSave = Fixture;
using ProjectLoad = Fixture;

TEST_F(ProjectSave, ReplacesPlaceholdersAndReportsMissingSongs) {
  const AudioBytes song = song_bytes(5000, 1);
  const std::string id = put(song, "audio/wav");
  const std::string doc = R"({"a":")" "@@AUDIO:" + id + R"(@@","b":"@@AUDIO:a99@@","c":["@@AUDIO:)" + id +
                          R"(@@","@@AUDIO:a99@@","@@AUDIO:A1@@","@@AUDIO:stray","@@AUDIO:a1b@@"]})";
  auto r = save((dir / "show.ksrn").string(), doc);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().missing, (std::vector<std::string>{"a99", "a99"}));
  const std::string url = "\"data:audio/wav;base64," + base64_encode(song) + "\"";
  const std::string expected = R"({"a":)" + url + R"(,"b":null,"c":[)" + url +
                               R"(,null,"@@AUDIO:A1@@","@@AUDIO:stray","@@AUDIO:a1b@@"]})";
  EXPECT_EQ(slurp(dir / "show.ksrn"), expected);
  EXPECT_EQ(r.value().bytes, expected.size());
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ProjectSave, DocumentWithoutPlaceholdersIsWrittenVerbatim) {
  const std::string doc = "{\"x\":\"\xc3\xa9\\\"@@AUDIO:\"}";
  auto r = save((dir / "p.ksrn").string(), doc);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(slurp(dir / "p.ksrn"), doc);
  EXPECT_TRUE(r.value().missing.empty());
}

TEST_F(ProjectSave, PathErrors) {
  EXPECT_EQ(save("  \t", "{}").error(), "empty path");
  EXPECT_EQ(save((dir / "nope/p.ksrn").string(), "{}").error(), "folder does not exist: " + (dir / "nope").string());
  spit(dir / "file", "x");
  EXPECT_EQ(save((dir / "file/p.ksrn").string(), "{}").error(), "folder does not exist: " + (dir / "file").string());
}

TEST_F(ProjectSave, RelativePathsAreRefused) {
  const fs::path old = fs::current_path();
  fs::current_path(dir.path());
  auto r = save("bare.ksrn", "{}");
  auto nested = save("./sub/../bare.ksrn", "{}");
  fs::current_path(old);
  EXPECT_EQ(r.error(), "path is not absolute: bare.ksrn");
  EXPECT_EQ(nested.error(), "path is not absolute: ./sub/../bare.ksrn");
  EXPECT_FALSE(fs::exists(dir / "bare.ksrn"));
}

// The rename would replace whatever the path names by a regular file: a folder, a pipe or a device is
// refused untouched, and nothing is left beside it.
TEST_F(ProjectSave, TargetsThatAreNoRegularFileAreRefused) {
  fs::create_directories(dir / "folder.ksrn/inside");
  ASSERT_EQ(::mkfifo((dir / "pipe.ksrn").c_str(), 0600), 0);
  for (const fs::path& target : {dir / "folder.ksrn", dir / "pipe.ksrn", fs::path("/dev/null")}) {
    auto r = save(target.string(), "{\"song\":1}");
    EXPECT_EQ(r.error(), "not a regular file: " + target.string());
  }
  EXPECT_TRUE(fs::is_directory(dir / "folder.ksrn/inside"));
  EXPECT_TRUE(fs::is_fifo(dir / "pipe.ksrn"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(leftovers().empty());
}

// A link is followed to its file, the temporary file made beside that file; the link stays a link. A link
// to a pipe is refused like the pipe.
TEST_F(ProjectSave, SymbolicLinksAreFollowedToTheirFile) {
  fs::create_directories(dir / "real");
  spit(dir / "real/show.ksrn", "old");
  fs::create_symlink(dir / "real/show.ksrn", dir / "link.ksrn");
  ASSERT_TRUE(save((dir / "link.ksrn").string(), "{\"new\":1}").ok());
  EXPECT_TRUE(fs::is_symlink(dir / "link.ksrn"));
  EXPECT_EQ(slurp(dir / "real/show.ksrn"), "{\"new\":1}");
  fs::create_symlink(dir / "real/not-yet.ksrn", dir / "dangling.ksrn");
  ASSERT_TRUE(save((dir / "dangling.ksrn").string(), "{}").ok());
  EXPECT_EQ(slurp(dir / "real/not-yet.ksrn"), "{}");
  ASSERT_EQ(::mkfifo((dir / "real/pipe").c_str(), 0600), 0);
  fs::create_symlink(dir / "real/pipe", dir / "to-pipe.ksrn");
  EXPECT_EQ(save((dir / "to-pipe.ksrn").string(), "{}").error(), "not a regular file: " + (dir / "real/pipe").string());
  for (const auto& e : fs::directory_iterator(dir / "real")) EXPECT_NE(e.path().extension(), ".tmp");
}

// A save killed before its rename leaves its temporary file; the next save of that file removes it when its
// process has ended, and keeps the files of running processes and every other name.
TEST_F(ProjectSave, StaleTemporaryFilesOfEndedSavesAreRemoved) {
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  const std::string stale = ".show.ksrn." + std::to_string(ended) + "-3.tmp";
  const std::string running = ".show.ksrn." + std::to_string(::getppid()) + "-0.tmp";
  const std::string other = ".other.ksrn." + std::to_string(ended) + "-0.tmp";
  const std::string odd = ".show.ksrn.x" + std::to_string(ended) + "-0.tmp";
  for (const auto& name : {stale, running, other, odd}) spit(dir / name, "half a project");
  ASSERT_TRUE(save((dir / "show.ksrn").string(), "{}").ok());
  EXPECT_FALSE(fs::exists(dir / stale));
  for (const auto& name : {running, other, odd}) EXPECT_TRUE(fs::exists(dir / name)) << name;
}

// Only a string that is wholly a placeholder is a song: one whose JSON text merely ends in a quote and the
// placeholder's characters (the quote escaped) is text, written as it is, whether or not the id is stored.
TEST_F(ProjectSave, EscapedQuoteOpensNoPlaceholder) {
  const std::string id = put(song_bytes(100, 2), "audio/wav");
  for (const std::string& ref : {std::string("z9"), id}) {
    const std::string doc = "{\"name\":\"x\\\"@@AUDIO:" + ref + "@@\",\"b\":1,\"c\":\"\\\\\"}";
    auto r = save((dir / "p.ksrn").string(), doc);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(slurp(dir / "p.ksrn"), doc);
    EXPECT_TRUE(r.value().missing.empty());
    EXPECT_TRUE(list_audio_refs(doc).empty());
  }
  // After an escaped backslash the quote is real again.
  const std::string doc = "[\"a\\\\\",\"@@AUDIO:" + id + "@@\"]";
  EXPECT_EQ(list_audio_refs(doc), std::vector<std::string>{id});
}

TEST_F(ProjectSave, ConcurrentSavesToOneTargetLeaveOneCompleteFile) {
  const AudioBytes song = song_bytes(300000, 9);
  const std::string id = put(song, "audio/wav");
  const std::string doc_a = "[\"@@AUDIO:" + id + "@@\",1]";
  const std::string doc_b = "[\"@@AUDIO:" + id + "@@\",2]";
  std::thread t([&] { EXPECT_TRUE(save((dir / "p.ksrn").string(), doc_a).ok()); });
  EXPECT_TRUE(save((dir / "p.ksrn").string(), doc_b).ok());
  t.join();
  const std::string got = slurp(dir / "p.ksrn");
  const std::string url = "\"data:audio/wav;base64," + base64_encode(song) + "\"";
  EXPECT_TRUE(got == "[" + url + ",1]" || got == "[" + url + ",2]");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ProjectLoad, RoundTripPutsSongsBackAsPlaceholders) {
  const AudioBytes one = song_bytes(4000, 1), two = song_bytes(9000, 2);
  const std::string a = put(one, "audio/mpeg"), b = put(two, "audio/aiff");
  const std::string doc = R"({"clips":[{"audio":"@@AUDIO:)" + a + R"(@@"},{"audio":"@@AUDIO:)" + b +
                          R"(@@"},{"audio":"@@AUDIO:)" + a + R"(@@"}],"name":"x\"y"})";
  ASSERT_TRUE(save((dir / "p.ksrn").string(), doc).ok());

  SharedAudioStore fresh;
  auto text = load_project_file((dir / "p.ksrn").string(), fresh);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(text.value(), R"({"clips":[{"audio":"@@AUDIO:a1@@"},{"audio":"@@AUDIO:a2@@"},{"audio":"@@AUDIO:a1@@"}],"name":"x\"y"})");
  AudioStoreLock lock(fresh);
  EXPECT_EQ(*find_audio(lock.store(), "a1")->data, one);
  EXPECT_EQ(find_audio(lock.store(), "a1")->mime, "audio/mpeg");
  EXPECT_EQ(*find_audio(lock.store(), "a2")->data, two);
}

TEST_F(ProjectLoad, WhichStringsAreEmbeddedSongs) {
  const std::string b64 = base64_encode(song_bytes(1600, 3));  // 2136 characters
  const std::string pad(2048, 'A');
  const struct {
    std::string content;
    bool song;
    std::string mime;
  } cases[] = {
      {"data:audio/wav;base64," + b64, true, "audio/wav"},
      {"data:;base64," + b64, true, "application/octet-stream"},
      {"data:x;base64;base64," + b64, true, "x"},
      {"data:audio/wav;base64," + b64.substr(0, 2047 - 22), false, ""},  // 2,047 bytes: stays as it is
      {"data:audio/wav;base64," + b64.substr(0, 2048 - 22), true, "audio/wav"},
      {"data:audio/wav," + b64, false, ""},
      {"data:audio/wav;base64," + b64.substr(0, 100) + "-" + b64, false, ""},
      // Padding may only be followed by more padding and blanks: data after it would be dropped on load and
      // gone after the next save, so such a string stays text.
      {"data:audio/wav;base64," + b64 + "= \r\n\t=", true, "audio/wav"},
      {"data:audio/wav;base64," + b64 + "-_.", false, ""},
      {"data:audio/wav;base64," + b64.substr(0, 1000) + "=" + b64.substr(1000), false, ""},
      {"data:audio/wav;base64," + b64.substr(0, 100) + "\\n" + b64, false, ""},
      {"DATA:audio/wav;base64," + b64, false, ""},
      {"data:audio/wav;base64" + pad, false, ""},  // no comma
  };
  for (const auto& c : cases) {
    const std::string text = "[1,\"" + c.content + "\",2]";
    SharedAudioStore fresh;
    auto out = adopt_scanned_project(scan_project_text(text), fresh);
    ASSERT_TRUE(out.ok());
    if (c.song) {
      EXPECT_EQ(out.value(), "[1,\"@@AUDIO:a1@@\",2]") << c.content.substr(0, 40);
      AudioStoreLock lock(fresh);
      EXPECT_EQ(find_audio(lock.store(), "a1")->mime, c.mime);
    } else {
      EXPECT_EQ(out.value(), text) << c.content.substr(0, 40);
    }
  }
}

TEST_F(ProjectLoad, PlaceholdersAlreadyInTheFileAreLeftAlone) {
  const std::string url = "data:a;base64," + base64_encode(song_bytes(3000, 4));
  const std::string text = R"(["@@AUDIO:t1@@",")" + url + R"(","@@AUDIO:a1@@"])";
  SharedAudioStore fresh;
  {
    AudioStoreLock lock(fresh);
    store_audio_bytes(lock.store(), "m", song_bytes(10, 0));  // a1 taken, so the song becomes a2
  }
  auto out = adopt_scanned_project(scan_project_text(text), fresh);
  EXPECT_EQ(out.value(), R"(["@@AUDIO:t1@@","@@AUDIO:a2@@","@@AUDIO:a1@@"])");
}

TEST_F(ProjectLoad, OddTextsAreKeptWhole) {
  const std::string cases[] = {"", "\"", "\"abc", "[\"a\\", "[\"a\\\"\",\"", "{\"k\":\"v\"}   \"", "no json at all"};
  for (const auto& text : cases) {
    SharedAudioStore fresh;
    EXPECT_EQ(adopt_scanned_project(scan_project_text(text), fresh).value(), text);
  }
}

// A file read in blocks: songs, strings that are no songs and multi-byte characters longer than any block
// the load reads, so every kind of cut between two blocks occurs; the file's answer is the text's.
TEST_F(ProjectLoad, LargeFileReadsAsItsText) {
  const std::string song_a = base64_encode(song_bytes(1600000, 5));
  const std::string song_b = base64_encode(song_bytes(2300000, 6));
  std::string wide;
  for (int i = 0; i < 700000; ++i) wide += i % 2 ? "\u00e9" : "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5";
  const std::string text = "{\"a\":\"data:audio/mpeg;base64," + song_a + "\",\"w\":\"" + wide +
                           "\",\"late bad\":\"data:x;base64," + song_b.substr(0, 1200000) + "-" + song_a +
                           "\",\"late escape\":\"data:x;base64," + song_b.substr(0, 1500000) + "\\\"x\"" +
                           ",\"padded\":\"data:audio/wav;base64," + song_b + "= \",\"b\":\"data:audio/mpeg;base64," +
                           song_a + "\"}";
  spit(dir / "big.ksrn", text);
  SharedAudioStore from_file, from_text;
  auto file = load_project_file((dir / "big.ksrn").string(), from_file);
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(file.value(), adopt_scanned_project(scan_project_text(text), from_text).value());
  EXPECT_TRUE(file.value().starts_with("{\"a\":\"@@AUDIO:a1@@\",\"w\":\"")) << file.value().substr(0, 40);
  AudioStoreLock lock(from_file);
  EXPECT_EQ(*find_audio(lock.store(), "a1")->data, song_bytes(1600000, 5));
  EXPECT_EQ(*find_audio(lock.store(), "a2")->data, song_bytes(2300000, 6));
  EXPECT_EQ(find_audio(lock.store(), "a2")->mime, "audio/wav");
  EXPECT_EQ(find_audio(lock.store(), "a3"), nullptr);  // the last song is the first one again
  // Large songs are keyed on a thread beside the decoder, also past strings that turned out to be no song.
  EXPECT_EQ(find_audio(lock.store(), "a1")->key.get(), content_key(song_bytes(1600000, 5)));
  EXPECT_EQ(find_audio(lock.store(), "a2")->key.get(), content_key(song_bytes(2300000, 6)));

  // A byte that is no UTF-8 far into the file, in a song and in kept text.
  for (const size_t at : {text.size() / 2, text.size() - 3}) {
    std::string bad = text;
    bad[at] = '\xff';
    spit(dir / "bad.ksrn", bad);
    EXPECT_EQ(load_project_file((dir / "bad.ksrn").string(), shared).error(),
              "read failed: stream did not contain valid UTF-8");
  }
  // A file that ends inside a character.
  spit(dir / "cut.ksrn", text + "\xe2\x82");
  EXPECT_EQ(load_project_file((dir / "cut.ksrn").string(), shared).error(),
            "read failed: stream did not contain valid UTF-8");
}

// A song the store already holds is recognised while it is decoded and keeps its id; one of about its size
// that differs anywhere, even in its last byte, is a song of its own with its own bytes.
TEST_F(ProjectLoad, SongTheStoreHoldsIsRecognisedWhileDecoded) {
  const AudioBytes held = song_bytes(200000, 8);
  const std::string id = put(held, "audio/wav");
  AudioBytes first = held, last = held, longer = held;
  first[0] ^= 1;
  last.back() ^= 1;
  longer.push_back(1);
  const AudioBytes shorter(held.begin(), held.end() - 1);
  const AudioBytes* const songs[] = {&held, &first, &last, &longer, &shorter, &held};
  for (const AudioBytes* song : songs) {
    spit(dir / "show.ksrn", R"({"c":"data:audio/wav;base64,)" + base64_encode(*song) + R"("})");
    const auto ids = list_audio_refs(load_project_file((dir / "show.ksrn").string(), shared).value());
    AudioStoreLock lock(shared);
    EXPECT_EQ(*find_audio(lock.store(), ids.at(0))->data, *song) << song->size();
    EXPECT_EQ(ids[0] == id, song == &held) << ids[0];
  }
  EXPECT_EQ(AudioStoreLock(shared).store().by_id.size(), 5u);
}

TEST_F(ProjectLoad, ReadFailures) {
  auto missing = load_project_file((dir / "none.ksrn").string(), shared);
  EXPECT_EQ(missing.error(), "read failed: No such file or directory (os error 2)");
  spit(dir / "bad.ksrn", "{\"x\":\"\xff\xfe\"}");
  EXPECT_EQ(load_project_file((dir / "bad.ksrn").string(), shared).error(),
            "read failed: stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace ksrn
