#include "util/base64.h"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>

namespace ksrn {
namespace {

std::vector<uint8_t> b(std::string_view s) { return {s.begin(), s.end()}; }

// The whole text through one decoder: its bytes up to the first "=", or nullopt when it stopped anywhere else.
std::optional<std::vector<uint8_t>> decode_whole(std::string_view text) {
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  uint8_t* end = out.data();
  Base64Decoder decoder;
  const size_t taken = decoder.decode_some(text, end);
  if (taken < text.size() && text[taken] != '=') return std::nullopt;
  out.resize(static_cast<size_t>(end - out.data()));
  return out;
}

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(base64_encode(b("")), "");
  EXPECT_EQ(base64_encode(b("a")), "YQ==");
  EXPECT_EQ(base64_encode(b("ab")), "YWI=");
  EXPECT_EQ(base64_encode(b("abc")), "YWJj");
  EXPECT_EQ(base64_encode(std::vector<uint8_t>{0xfb, 0xff, 0xbf}), "+/+/");
}

TEST(Base64, PieceWiseEncodingEqualsWholeEncoding) {
  for (size_t n : {3071u, 3072u, 3073u, 9217u}) {
    std::vector<uint8_t> data(n);
    std::iota(data.begin(), data.end(), 7);
    std::string pieces;
    char buf[4100];
    for (size_t at = 0; at < n; at += 3072) pieces.append(buf, base64_encode_to(std::span(data).subspan(at, std::min<size_t>(3072, n - at)), buf));
    EXPECT_EQ(pieces, base64_encode(data)) << n;
    EXPECT_EQ(decode_whole(pieces), data) << n;
  }
}

TEST(Base64, DecoderStopsAtPaddingAndRefusesOtherCharacters) {
  const struct {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"YWJj", "abc"},
      {"YW\r\nJ j\t", "abc"},
      {"YQ==", "a"},
      {"YQ", "a"},                 // missing padding accepted
      {"YQ=garbage!!", "a"},       // the first "=" ends the data
      {"YWJjZ", "abc"},            // a lone trailing character is dropped
      {"YW-j", std::nullopt},      // url-safe alphabet is refused
      {"YW_j", std::nullopt},
      {"YW.j", std::nullopt},
      {"YW\xc3\xa9j", std::nullopt},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto got = decode_whole(c.in);
    if (!c.out) {
      EXPECT_EQ(got, std::nullopt) << c.in;
    } else {
      ASSERT_TRUE(got) << c.in;
      EXPECT_EQ(std::string(got->begin(), got->end()), *c.out) << c.in;
    }
  }
}

}  // namespace
}  // namespace ksrn
