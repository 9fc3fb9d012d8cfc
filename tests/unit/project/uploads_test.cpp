/*
 * Sends audio through the upload path in steps: begin gives an id, chunk appends bytes and answers
 * the running total, end closes the upload and hands its contents to store_upload, which answers a
 * song id. A hand-moved clock stands in for time, so expiry is tested without waiting. The last
 * tests check the MIME text and JSON array conversions, which need no upload object.
 */
#include "project/uploads.h"

#include <gtest/gtest.h>

namespace ksrn {
namespace {

TEST(Uploads, ChunksAddUpAndEndChecksTheSize) {
  ManualClock clock;
  Uploads up(clock);
  SharedAudioStore shared;
  const std::string id = up.begin("audio/wav", 20'000'000);
  EXPECT_EQ(id, "u1");
  AudioBytes song(20'000'000);
  for (size_t i = 0; i < song.size(); ++i) song[i] = uint8_t(i * 7);
  const std::span<const uint8_t> all(song);
  // The pieces are 8,388,608, 8,388,608 and 3,222,784 bytes; each answer is the total so far, not
  // the size of the piece.
  EXPECT_EQ(up.chunk(id, all.subspan(0, 8'388'608)).value(), 8'388'608u);
  EXPECT_EQ(up.chunk(id, all.subspan(8'388'608, 8'388'608)).value(), 16'777'216u);
  EXPECT_EQ(up.chunk(id, all.subspan(16'777'216)).value(), 20'000'000u);
  auto done = up.end(id, 20'000'000);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(store_upload(done.value().first, std::move(done.value().second), shared).value(), "a1");
  // The same bytes again answer the same id.
  const std::string again = up.begin("x", 0);
  // Announced and final sizes of 0 mean the size is not known, so 20,000,000 bytes still pass. The
  // type differs from the first upload's, so the shared id comes from the bytes alone.
  up.chunk(again, all);
  auto done2 = up.end(again, 0);
  EXPECT_EQ(store_upload(done2.value().first, std::move(done2.value().second), shared).value(), "a1");
  AudioStoreLock lock(shared);
  EXPECT_EQ(*find_audio(lock.store(), "a1")->data, song);
}

TEST(Uploads, Failures) {
  ManualClock clock;
  Uploads up(clock);
  const uint8_t b[3] = {1, 2, 3};
  const std::string id = up.begin("", 3);
  up.chunk(id, b);
  EXPECT_EQ(up.end(id, 4).error(), "upload incomplete: got 3 of 4");
  // A failed end also forgets the upload: the caller must begin again rather than retry.
  EXPECT_EQ(up.end(id, 4).error(), "unknown upload " + id);
  EXPECT_EQ(up.chunk(id, b).error(), "unknown upload " + id);
  const std::string empty = up.begin("", 0);
  EXPECT_EQ(up.end(empty, 0).error(), "empty audio payload");
  const std::string aborted = up.begin("", 0);
  up.abort(aborted);
  // Aborting an id that was never given out must simply return.
  up.abort("u999");
  EXPECT_EQ(up.chunk(aborted, b).error(), "unknown upload " + aborted);
}

// A chunk that would take an upload past the size it announced is refused and the upload kept as it was;
// without an announced size the bound is the largest song.
TEST(Uploads, TotalIsBoundByTheAnnouncedSize) {
  ManualClock clock;
  Uploads up(clock);
  const AudioBytes eight(8, 7);
  const std::string id = up.begin("audio/wav", 12);
  EXPECT_EQ(up.chunk(id, eight).value(), 8u);
  EXPECT_EQ(up.chunk(id, eight).error(), "upload too large: 16 bytes of at most 12");
  // The refused chunk left the total at 8, so these 4 bytes reach exactly 12, which is still
  // allowed; one more byte makes 13 and is refused.
  EXPECT_EQ(up.chunk(id, std::span(eight).first(4)).value(), 12u);
  EXPECT_EQ(up.chunk(id, std::span(eight).first(1)).error(), "upload too large: 13 bytes of at most 12");
  EXPECT_EQ(up.end(id, 12).value().second.size(), 12u);
  const std::string open = up.begin("audio/wav", 0);
  const std::span<const uint8_t> huge(eight.data(), size_t(kMaxSongBytes) + 1);  // never read: refused by size
  EXPECT_EQ(up.chunk(open, huge).error(), "upload too large: 2000000001 bytes of at most 2000000000");
}

TEST(Uploads, IdleUploadExpiresAfterTenMinutes) {
  ManualClock clock;
  Uploads up(clock);
  const uint8_t b[1] = {1};
  const std::string id = up.begin("", 1'000'000'000'000);  // an absurd size reserves only the cap
  clock.advance(std::chrono::minutes(9));
  EXPECT_EQ(up.chunk(id, b).value(), 1u);
  clock.advance(std::chrono::minutes(9));
  EXPECT_EQ(up.chunk(id, b).value(), 2u);  // each chunk renews it
  // The upload lived 18 minutes because the chunk at minute 9 restarted its time. Exactly ten idle
  // minutes already count as expired.
  clock.advance(std::chrono::minutes(10));
  EXPECT_EQ(up.chunk(id, b).error(), "unknown upload " + id);
}

TEST(Uploads, MimeTexts) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", "application/octet-stream"},
      {"  \t", "application/octet-stream"},
      {" audio/wav ", " audio/wav "},
      {"audio/wav", "audio/wav"},
      {"audio/x\"y", "application/octet-stream"},
      {"a\\b", "application/octet-stream"},
      {"a,b", "application/octet-stream"},
      {"a\nb", "application/octet-stream"},
      {"audio/wav; codecs=1", "audio/wav; codecs=1"},
  };
  // The type later stands in a data URL inside a JSON string, where a quote or backslash would
  // disturb the string and a comma would end the header early. Such texts and blank ones fall back
  // to the general type; an accepted text keeps even its outer blanks.
  for (const auto& c : cases) EXPECT_EQ(upload_mime(c.in), c.out) << c.in;
}

TEST(Uploads, JsonBodies) {
  EXPECT_EQ(json_body_bytes(Json::parse("[0,1,255]")).value(), (AudioBytes{0, 1, 255}));
  // Values outside 0 to 255 are refused, not wrapped: 256 must not become 0.
  EXPECT_EQ(json_body_bytes(Json::parse("[256]")).error(), "invalid value: integer `256`, expected u8");
  EXPECT_EQ(json_body_bytes(Json::parse("[-1]")).error(), "invalid value: integer `-1`, expected u8");
  EXPECT_EQ(json_body_bytes(Json::parse("[1.5]")).error(), "invalid value: floating point `1.5`, expected u8");
  EXPECT_EQ(json_body_bytes(Json::parse("{\"a\":1}")).error(), "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace ksrn
