/*
 * Exercises the audio store and the placeholder texts that refer to its songs. Inserted bytes are
 * matched against stored songs by content, so a repeat gets the existing id and a new song gets
 * the store's letter plus the next counter value. Songs are found again by id, or by content key
 * together with length. Pruning goes by age on a manual clock and by a list of ids to keep. The
 * reference tests work on plain JSON text and need no store.
 */
#include "project/audio_store.h"

#include <gtest/gtest.h>

#include "project/audio_refs.h"

namespace ksrn {
namespace {

// Every call allocates a new buffer, so when two inserts return one id the match came from the
// content, not from a shared pointer.
AudioData bytes(std::string_view s) { return std::make_shared<const AudioBytes>(s.begin(), s.end()); }
uint64_t key_of(std::string_view s) { return content_key(*bytes(s)); }

// The values are those of 64-bit FNV-1a, whose result for empty input is its offset basis.
// Autosave file names are built from this key, so a changed hash would no longer match files
// already on disk.
TEST(ContentKey, KnownValues) {
  EXPECT_EQ(content_key({}), 0xcbf29ce484222325ULL);
  EXPECT_EQ(content_key(*bytes("abc")), 0xe71fa2190547574bULL);
  EXPECT_EQ(hex16(0xe71fa2190547574bULL), "e71fa2190547574b");
  EXPECT_EQ(hex16(5), "0000000000000005");
}

TEST(AudioStore, IdenticalBytesShareOneIdAndKeepTheFirstMime) {
  ManualClock clock;
  AudioStore store('a', clock);
  EXPECT_EQ(insert_audio(store, "audio/mpeg", bytes("song"), key_of("song")), "a1");
  EXPECT_EQ(insert_audio(store, "audio/wav", bytes("song"), key_of("song")), "a1");
  EXPECT_EQ(store.counter, 1u);
  EXPECT_EQ(find_audio(store, "a1")->mime, "audio/mpeg");
  EXPECT_EQ(insert_audio(store, "audio/wav", bytes("other"), key_of("other")), "a2");
  EXPECT_EQ(store_audio_bytes(store, "x", AudioBytes{'s', 'o', 'n', 'g'}), "a1");
}

// Both songs are given key 42 and have three bytes, so only comparing the bytes themselves can
// tell them apart. The lookup also needs the length: 42 with 3 finds the newer song, 42 with 4
// finds none.
TEST(AudioStore, CollidingKeysBothStoredAndTheNewestFoundByKey) {
  ManualClock clock;
  AudioStore store('t', clock);
  EXPECT_EQ(insert_audio(store, "m", bytes("one"), 42), "t1");
  EXPECT_EQ(insert_audio(store, "m", bytes("two"), 42), "t2");
  EXPECT_EQ(find_audio_id_by_key(store, 42, 3), "t2");
  EXPECT_EQ(find_audio_id_by_key(store, 42, 4), std::nullopt);
  EXPECT_NE(find_audio(store, "t1"), nullptr);
}

// A song that arrives without its key (a project load, an upload) gets the same content key the autosave's
// file names and backup peers already use, worked out on a thread of its own when the song is large.
TEST(AudioStore, SongsWithoutKeyGetTheContentKey) {
  ManualClock clock;
  AudioStore store('a', clock);
  AudioBytes large(SongKey::kBesideFrom + 5);
  for (size_t i = 0; i < large.size(); ++i) large[i] = uint8_t(i * 7 + i / 251);
  const auto data = std::make_shared<const AudioBytes>(large);
  EXPECT_EQ(insert_audio(store, "m", bytes("small")), "a1");
  EXPECT_EQ(insert_audio(store, "m", data), "a2");
  EXPECT_EQ(insert_audio(store, "m", std::make_shared<const AudioBytes>(large)), "a2");
  EXPECT_EQ(find_audio(store, "a1")->key.get(), key_of("small"));
  EXPECT_EQ(find_audio(store, "a2")->key.get(), content_key(large));
  EXPECT_EQ(find_audio_id_by_key(store, content_key(large), large.size()), "a2");
}

TEST(AudioStore, PruneRemovesOldUnkeptSongsAndNeverReusesIds) {
  ManualClock clock;
  AudioStore store('a', clock);
  insert_audio(store, "m", bytes("old"), key_of("old"));        // a1
  insert_audio(store, "m", bytes("kept"), key_of("kept"));      // a2
  clock.advance(std::chrono::milliseconds(100));
  insert_audio(store, "m", bytes("young"), key_of("young"));    // a3, 29.9 s old at the prune
  clock.advance(std::chrono::milliseconds(29'900));
  // The shared pointer keeps the bytes alive after the store drops its entry, so a reader needs no
  // lock while it works.
  const AudioData reader = find_audio(store, "a1")->data;       // a save still reading a1
  // At this point a1 and a2 are exactly 30,000 ms old and a3 is 29,900 ms old. The limit is
  // reached at 30 s, so a1 goes, a2 stays because it is listed, and a3 stays because it is young.
  prune_audio_store(store, {"a2"});
  EXPECT_EQ(find_audio(store, "a1"), nullptr);
  EXPECT_NE(find_audio(store, "a2"), nullptr);
  EXPECT_NE(find_audio(store, "a3"), nullptr);
  EXPECT_EQ(find_audio_id_by_key(store, key_of("old"), 3), std::nullopt);
  EXPECT_EQ(std::string(reader->begin(), reader->end()), "old");
  // The counter does not step back after a prune. Reusing a1 could make an old placeholder point
  // at a different song.
  EXPECT_EQ(insert_audio(store, "m", bytes("old"), key_of("old")), "a4");
}

TEST(AudioStore, EscapingFailureUnderTheLockPoisonsIt) {
  SharedAudioStore shared;
  try {
    AudioStoreLock lock(shared);
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  // The temporary lock ends with this statement, so the store is free again before the next line
  // uses it.
  EXPECT_TRUE(AudioStoreLock(shared).poisoned());
  EXPECT_EQ(find_audio_data("a1", shared), std::nullopt);
}

// An id is one lowercase ASCII letter followed by at least one digit and nothing else. Leading
// zeros and long digit runs are accepted.
TEST(AudioRefs, IdRule) {
  for (const char* ok : {"a1", "t12", "u3", "z0000000000000000000000001"}) EXPECT_TRUE(is_valid_audio_id(ok)) << ok;
  for (const char* bad : {"", "a", "A1", "ab1", "a1b", "1", "a 1", "é1"}) EXPECT_FALSE(is_valid_audio_id(bad)) << bad;
}

// A placeholder counts only when it fills its whole JSON string, so a3 behind "pre " is left out.
// The repeated a1 is listed once, and x fails the id rule for lack of digits.
TEST(AudioRefs, ListsDistinctValidIdsInOrder) {
  const std::string text =
      R"({"x":"@@AUDIO:a1@@","y":["@@AUDIO:a1@@","@@AUDIO:x@@","@@AUDIO:a12@@"],"z":"pre @@AUDIO:a3@@"})";
  EXPECT_EQ(list_audio_refs(text), (std::vector<std::string>{"a1", "a12"}));
}

TEST(AudioRefs, StrayOpeningDoesNotHideTheNextPlaceholder) {
  // The first string starts like a placeholder but never closes as one; the song after it still counts.
  const std::string text = R"(["@@AUDIO:note","@@AUDIO:a5@@"])";
  EXPECT_EQ(list_audio_refs(text), (std::vector<std::string>{"a5"}));
  EXPECT_EQ(rename_audio_refs(text, {{"a5", "a9"}}), R"(["@@AUDIO:note","@@AUDIO:a9@@"])");
}

TEST(AudioRefs, RenameTouchesOnlyValidMappedPlaceholders) {
  // A1 and ab1 are mapped on purpose although they are not valid ids: the id rule must win over
  // the map. The valid t2 has no mapping and also stays as it is.
  const std::unordered_map<std::string, std::string> map{{"t1", "a7"}, {"A1", "a8"}, {"ab1", "a9"}};
  const struct {
    std::string in, out;
  } cases[] = {
      {R"(["@@AUDIO:t1@@","@@AUDIO:t2@@"])", R"(["@@AUDIO:a7@@","@@AUDIO:t2@@"])"},
      {R"(["@@AUDIO:A1@@","@@AUDIO:ab1@@"])", R"(["@@AUDIO:A1@@","@@AUDIO:ab1@@"])"},
      {R"(["@@AUDIO:t1@@", "@@AUDIO:t1 no closing"])", R"(["@@AUDIO:a7@@", "@@AUDIO:t1 no closing"])"},
      {R"("@@AUDIO:t1 @@AUDIO:t1@@")", R"("@@AUDIO:t1 @@AUDIO:t1@@")"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(rename_audio_refs(c.in, map), c.out) << c.in;
}

}  // namespace
}  // namespace ksrn
