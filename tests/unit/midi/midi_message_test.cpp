/*
 * Checks the pure functions that take MIDI bytes and port names apart: decoding one message,
 * normalising a port name, splitting a run of bytes into messages and reading the header of a test
 * datagram. The tests share no state, so their order does not matter. Short input is a main
 * concern: the decoder fills missing data bytes with zero, and the splitters keep a cut-off last
 * message.
 */
#include "midi/midi_message.h"

#include <gtest/gtest.h>

namespace ksrn {
namespace {

using B = std::vector<uint8_t>;

TEST(MidiDecode, TableOfMessages) {
  struct Case {
    B bytes;
    const char* kind;  // nullptr: dropped
    int ch, num, val, fine;  // fine -1: null
  };
  // The high half of the status byte picks the kind and the low half plus one is the channel, so
  // 0x8F is an off on channel 16. An off reports value 0 whatever its velocity, and a note on with
  // velocity 0 counts as an off. That is why a lone 0x90, with its data read as zeros, is one too.
  // The largest pitch bend is 127 * 128 + 127 = 16383.
  const Case cases[] = {
      {{0x90, 0x3C, 0x64}, "on", 1, 60, 100, -1},
      {{0x90, 0x3C, 0x00}, "off", 1, 60, 0, -1},
      {{0x8F, 0x01, 0x40}, "off", 16, 1, 0, -1},
      {{0xE5, 0x00, 0x40}, "pb", 6, 0, 64, 8192},
      {{0xE0, 0x7F, 0x7F}, "pb", 1, 0, 127, 16383},
      {{0xC2, 0x05}, "pc", 3, 5, 0, -1},
      {{0xB0}, "cc", 1, 0, 0, -1},
      {{0x90}, "off", 1, 0, 0, -1},
      {{0xB3, 0xFF, 0xFF, 0x12, 0x34}, "cc", 4, 127, 127, -1},  // data masked, extras ignored
      {{0xA0, 0x3C, 0x10}, nullptr, 0, 0, 0, 0},
      {{0xD0, 0x10}, nullptr, 0, 0, 0, 0},
      {{0xF8}, nullptr, 0, 0, 0, 0},
      {{0xF0, 0x7E}, nullptr, 0, 0, 0, 0},
      {{0x40}, nullptr, 0, 0, 0, 0},
      {{}, nullptr, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const auto m = decode_midi_message(c.bytes);
    if (!c.kind) {
      EXPECT_FALSE(m);
      continue;
    }
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, c.kind);
    EXPECT_EQ(m->ch, c.ch);
    EXPECT_EQ(m->num, c.num);
    EXPECT_EQ(m->val, c.val);
    // A missing fine value is mapped to -1, which no 14-bit value can equal.
    EXPECT_EQ(m->fine ? int(*m->fine) : -1, c.fine);
  }
}

TEST(MidiDecode, ShortMessagesNeverReadPastTheirBytes) {
  // Each message lives in its own heap block of exactly its size, so ASan sees any read beyond it.
  for (uint8_t status : {0x80, 0x90, 0xB0, 0xC0, 0xE0}) {
    for (size_t len = 1; len <= 2; ++len) {
      auto* p = new uint8_t[len];
      p[0] = status;
      if (len > 1) p[1] = 0x7F;
      EXPECT_TRUE(decode_midi_message(std::span<const uint8_t>(p, len)));
      delete[] p;
    }
  }
}

TEST(MidiPortNames, Normalised) {
  // A leading number is removed only together with its dash, so "42" stays and "12-" becomes
  // empty. A number further in, as in "MIDI 2-Out", is kept.
  const std::pair<const char*, const char*> cases[] = {
      {" 2- TouchOSC Bridge ", "touchosc bridge"},
      {"12-", ""},
      {"MIDI 2-Out", "midi 2-out"},
      {"3 - Vantorel MIDI Pad FB", "vantorel midi pad fb"},
      {"\tLaunch Pad\n", "launch pad"},
      {"42", "42"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(norm_midi_port_name(in), out) << in;
  // Spaces and letter case do not matter when the TouchOSC name is looked for, but a hyphen breaks
  // the match.
  EXPECT_TRUE(is_touchosc_port("Touch OSC Bridge"));
  EXPECT_TRUE(is_touchosc_port("my TOUCHOSC"));
  EXPECT_FALSE(is_touchosc_port("Touch-OSC"));
}

TEST(MidiSplit, PacketsAndTestDatagrams) {
  using V = std::vector<B>;
  EXPECT_EQ(split_midi_test_bytes(B{0xC0, 0x07, 0x90, 0x3C, 0x64}), (V{{0xC0, 0x07}, {0x90, 0x3C, 0x64}}));
  EXPECT_EQ(split_midi_test_bytes(B{0x90, 0x3C, 0x64, 0x80, 0x3C}), (V{{0x90, 0x3C, 0x64}, {0x80, 0x3C}}));
  // The test splitter keeps bytes without a status in blocks of three, while the packet splitter
  // below skips a stray data byte and 0xF8.
  EXPECT_EQ(split_midi_test_bytes(B{0x10, 0x20, 0x30, 0xD1}), (V{{0x10, 0x20, 0x30}, {0xD1}}));
  EXPECT_EQ(split_midi_packet(B{0x40, 0xF8, 0xC1, 0x05, 0xB0, 0x07, 0x7F, 0x90}),
            (V{{0xC1, 0x05}, {0xB0, 0x07, 0x7F}, {0x90}}));
}

TEST(MidiSplit, TestDatagramHeader) {
  // The zero byte is appended as a char, since inside a literal it would end the text too early.
  const std::string named = std::string("@Launch") + '\0' + "\x90\x3C\x64";
  auto d = parse_midi_test_datagram(std::span(reinterpret_cast<const uint8_t*>(named.data()), named.size()));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->port, "Launch");
  EXPECT_EQ(d->bytes, (B{0x90, 0x3C, 0x64}));

  const B no_nul{'@', 'L', 0x90, 0x3C};
  EXPECT_FALSE(parse_midi_test_datagram(no_nul));

  const B bare{0xC0, 0x07};
  d = parse_midi_test_datagram(bare);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->port, "UDP Test");

  const B lone_at{'@'};  // one byte: bare bytes from the default port
  d = parse_midi_test_datagram(lone_at);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->port, "UDP Test");

  // 0xFF cannot occur in UTF-8, so it is replaced by U+FFFD, whose three bytes are EF BF BD, and
  // the rest of the name is kept.
  const B bad_utf8{'@', 0xFF, 'x', 0, 0x90};
  d = parse_midi_test_datagram(bad_utf8);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->port, "\xEF\xBF\xBDx");
}

}  // namespace
}  // namespace ksrn
