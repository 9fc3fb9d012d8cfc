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

// The text through one decoder in pieces of `piece` characters: the bytes and the characters taken.
std::pair<std::vector<uint8_t>, size_t> decode_in_pieces(std::string_view text, size_t piece) {
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  uint8_t* end = out.data();
  Base64Decoder decoder;
  size_t taken = 0;
  while (taken < text.size()) {
    const std::string_view part = text.substr(taken, piece);
    const size_t got = decoder.decode_some(part, end);
    taken += got;
    if (got < part.size()) break;
  }
  out.resize(size_t(end - out.data()));
  return {out, taken};
}

// Long texts are read in blocks of characters where the machine can; a blank, padding or any other character
// in a block hands it to the byte-wise reading (pieces shorter than a block), which must agree.
TEST(Base64, LongTextsReadAsByteWiseWithAnyCharacterAnywhere) {
  std::vector<uint8_t> data(3 * 100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 97 + 13);
  const std::string text = base64_encode(data);
  EXPECT_EQ(decode_in_pieces(text, text.size()), std::pair(data, text.size()));
  for (size_t at : {0u, 31u, 32u, 33u, 100u, 399u}) {
    for (int c = 0; c < 256; ++c) {
      std::string odd = text;
      odd[at] = char(c);
      EXPECT_EQ(decode_in_pieces(odd, odd.size()), decode_in_pieces(odd, 3)) << at << " " << c;
    }
    EXPECT_EQ(decode_in_pieces(text.substr(0, at) + "\n" + text.substr(at), 1000).first, data) << at;
  }
}

}  // namespace
}  // namespace ksrn
