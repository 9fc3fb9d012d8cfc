/*
 * Checks the WAV and AIFF header parsers and the sample decoder against small files built in
 * memory, so no outside tool is needed. Tables of named cases pair a file with the layout expected
 * of it, or with a refusal, and one loop per table runs the parser and compares field by field.
 * Single samples are then decoded from raw bytes and compared with their value on a scale of -1 to
 * 1. The last test cuts valid files at every length to show that parsing stays inside the bytes it
 * was given.
 */
#include "project/pcm_reader.h"

#include <gtest/gtest.h>

#include "wav_builder.h"

namespace ksrn {
namespace {

using namespace test;
using Kind = SampleEncoding::Kind;

// The layout a recognised file must yield. block_align is the bytes of one frame over all
// channels, so 24-bit stereo gives 3 * 2 = 6, and data_size counts bytes, not frames.
struct Expect {
  uint64_t block_align;
  uint32_t rate;
  uint16_t channels;
  Kind kind;
  uint16_t bits;
  bool is_signed;
  bool big_endian;
  size_t data_size;
};

// 400 bytes are not a whole number of frames in every layout: at 6 bytes a frame they make 66
// frames and 4 bytes over. The 24-bit stereo cases still expect 400, so the parsers must not trim
// the data to whole frames.
const Bytes kData(400, 0x11);

TEST(ParseWavHeader, RecognisedLayouts) {
  // The 64-bit sizes an RF64 file carries when the data chunk's own size is 0xFFFFFFFF. The 100
  // here is deliberately smaller than the 400 bytes present, so the expected size of 100 can only
  // come from this chunk.
  Bytes ds64;
  put_le(ds64, 0, 8);
  put_le(ds64, 100, 8);  // data size
  put_le(ds64, 0, 8);
  Bytes ext = fmt_body(0xFFFE, 2, 44100, 32);
  // Size of the extension that follows: 2 bytes of valid bits, 4 of channel mask and 16 of
  // subformat.
  put_le(ext, 22, 2);
  put_le(ext, 32, 2);
  put_le(ext, 3, 4);      // channel mask
  put_le(ext, 3, 2);      // subformat: IEEE float
  // The subformat is 16 bytes long and its first two carry the format code. The other 14 are zero
  // here and the file is still expected to be read as float, so the code alone decides.
  ext.insert(ext.end(), 14, 0);
  Bytes fmt_only_prefix = fmt_body(0xFFFE, 1, 8000, 16);  // extensible cut before its subformat: PCM
  // Differs in length from kData, so the expected size of 8 tells which of the two data chunks was
  // taken.
  const Bytes second(8, 0x22);
  const struct {
    const char* name;
    Bytes file;
    Expect e;
  } cases[] = {
      {"canonical 16-bit stereo", riff({le_chunk("fmt ", fmt_body(1, 2, 48000, 16)), le_chunk("data", kData)}),
       {4, 48000, 2, Kind::Int, 16, true, false, 400}},
      {"8-bit is unsigned", riff({le_chunk("fmt ", fmt_body(1, 1, 8000, 8)), le_chunk("data", kData)}),
       {1, 8000, 1, Kind::Int, 8, false, false, 400}},
      {"24-bit", riff({le_chunk("fmt ", fmt_body(1, 2, 96000, 24)), le_chunk("data", kData)}),
       {6, 96000, 2, Kind::Int, 24, true, false, 400}},
      {"64-bit float", riff({le_chunk("fmt ", fmt_body(3, 1, 44100, 64)), le_chunk("data", kData)}),
       {8, 44100, 1, Kind::Float, 64, true, false, 400}},
      {"data before fmt", riff({le_chunk("data", kData), le_chunk("fmt ", fmt_body(1, 2, 48000, 16))}),
       {4, 48000, 2, Kind::Int, 16, true, false, 400}},
      {"second data after fmt wins",
       riff({le_chunk("data", kData), le_chunk("fmt ", fmt_body(1, 2, 48000, 16)), le_chunk("data", second)}),
       {4, 48000, 2, Kind::Int, 16, true, false, 8}},
      {"block align 0", riff({le_chunk("fmt ", fmt_body(1, 2, 48000, 24, 0)), le_chunk("data", kData)}),
       {6, 48000, 2, Kind::Int, 24, true, false, 400}},
      {"odd chunk padded", riff({le_chunk("junk", Bytes(3, 1)), le_chunk("fmt ", fmt_body(1, 1, 8000, 16)), le_chunk("data", kData)}),
       {2, 8000, 1, Kind::Int, 16, true, false, 400}},
      {"extensible float", riff({le_chunk("fmt ", ext), le_chunk("data", kData)}),
       {8, 44100, 2, Kind::Float, 32, true, false, 400}},
      // The file (not the chunk) ending before the subformat decides; so fmt comes last here.
      {"extensible cut before subformat", riff({le_chunk("data", kData), le_chunk("fmt ", fmt_only_prefix)}),
       {2, 8000, 1, Kind::Int, 16, true, false, 400}},
      {"rf64 with ds64", riff({le_chunk("ds64", ds64), le_chunk("fmt ", fmt_body(1, 1, 8000, 16)), le_chunk("data", kData, 0xFFFFFFFF)}, "RF64"),
       {2, 8000, 1, Kind::Int, 16, true, false, 100}},
      {"rf64 without ds64 reads to the end", riff({le_chunk("fmt ", fmt_body(1, 1, 8000, 16)), le_chunk("data", kData, 0xFFFFFFFF)}, "RF64"),
       {2, 8000, 1, Kind::Int, 16, true, false, 400}},
      {"data size past the end is cut", riff({le_chunk("fmt ", fmt_body(1, 1, 8000, 16)), le_chunk("data", kData, 440)}),
       {2, 8000, 1, Kind::Int, 16, true, false, 400}},
  };
  for (const auto& c : cases) {
    auto info = parse_wav_header(c.file);
    // ASSERT because info is dereferenced below; the first unrecognised layout ends the test,
    // while a wrong field lets the other cases run.
    ASSERT_TRUE(info) << c.name;
    EXPECT_EQ(info->block_align, c.e.block_align) << c.name;
    EXPECT_EQ(info->sample_rate, c.e.rate) << c.name;
    EXPECT_EQ(info->channels, c.e.channels) << c.name;
    EXPECT_EQ(info->encoding.kind, c.e.kind) << c.name;
    EXPECT_EQ(info->encoding.bits, c.e.bits) << c.name;
    // Signedness is compared for 8-bit integers alone, the one size WAV stores unsigned; in the
    // other rows the is_signed value is not checked.
    if (c.e.kind == Kind::Int && c.e.bits == 8) {
      EXPECT_EQ(info->encoding.is_signed, c.e.is_signed) << c.name;
    }
    EXPECT_EQ(info->encoding.big_endian, c.e.big_endian) << c.name;
    EXPECT_EQ(info->data.size(), c.e.data_size) << c.name;
    // The data must be a view into the file's own bytes, not a copy, and both of its ends must lie
    // within them. This matters most for the case that declares 440 bytes and holds 400.
    EXPECT_GE(info->data.data(), c.file.data()) << c.name;
    EXPECT_LE(info->data.data() + info->data.size(), c.file.data() + c.file.size()) << c.name;
  }
}

TEST(ParseWavHeader, RefusedFiles) {
  // The extension is complete, with all 22 bytes after its size field, so the refusal has to come
  // from the subformat and not from a body that is too short.
  Bytes ext_pcm24 = fmt_body(0xFFFE, 1, 8000, 24);
  put_le(ext_pcm24, 22, 2);
  put_le(ext_pcm24, 24, 2);
  put_le(ext_pcm24, 0, 4);
  put_le(ext_pcm24, 2, 2);  // ADPCM subformat
  ext_pcm24.insert(ext_pcm24.end(), 14, 0);
  // The data chunk goes first so that fmt can be the last thing in the file. Its header promises
  // 16 bytes but 10 follow; with another chunk behind it, the missing 6 would be read from that
  // chunk instead.
  Bytes short_fmt = riff({le_chunk("data", kData)});
  const Bytes cut = fmt_body(1, 1, 8000, 16);
  put_tag(short_fmt, "fmt ");
  put_le(short_fmt, 16, 4);
  short_fmt.insert(short_fmt.end(), cut.begin(), cut.begin() + 10);  // fmt cut by the end of the file
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"empty", {}},
      {"too short", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
      {"wrong magic", riff({le_chunk("fmt ", fmt_body(1, 1, 8000, 16)), le_chunk("data", kData)}, "RIFX")},
      {"no data", riff({le_chunk("fmt ", fmt_body(1, 1, 8000, 16))})},
      {"no fmt", riff({le_chunk("data", kData)})},
      {"fmt cut off", short_fmt},
      {"rate 0", riff({le_chunk("fmt ", fmt_body(1, 1, 0, 16)), le_chunk("data", kData)})},
      {"channels 0", riff({le_chunk("fmt ", fmt_body(1, 0, 8000, 16)), le_chunk("data", kData)})},
      {"12-bit", riff({le_chunk("fmt ", fmt_body(1, 1, 8000, 12)), le_chunk("data", kData)})},
      {"64-bit integer", riff({le_chunk("fmt ", fmt_body(1, 1, 8000, 64)), le_chunk("data", kData)})},
      {"16-bit float", riff({le_chunk("fmt ", fmt_body(3, 1, 8000, 16)), le_chunk("data", kData)})},
      {"mp3 tag", riff({le_chunk("fmt ", fmt_body(0x55, 2, 44100, 0)), le_chunk("data", kData)})},
      {"extensible adpcm", riff({le_chunk("fmt ", ext_pcm24), le_chunk("data", kData)})},
      {"chunk larger than file", riff({le_chunk("fmt ", fmt_body(1, 1, 8000, 16), 0x7FFFFFFF), le_chunk("data", kData)})},
  };
  // Most rows spoil one property of an otherwise readable file. In the last one fmt has its full
  // body, but its declared size of 0x7FFFFFFF reaches over the data chunk behind it.
  for (const auto& c : cases) EXPECT_FALSE(parse_wav_header(c.file)) << c.name;
}

// AIFF samples are big-endian and signed even at 8 bits, and an AIFC compression code can change
// that: sowt means little-endian, and fl64 fixes 64 bits whatever the sample size field says, so
// two channels give a block of 16 although the field holds 7. A rate with a fraction is rounded to
// the nearest integer, 22050.5 becoming 22051.
TEST(ParseAiffHeader, RecognisedLayouts) {
  const struct {
    const char* name;
    Bytes file;
    Expect e;
  } cases[] = {
      {"AIFF 16-bit stereo", form("AIFF", {be_chunk("COMM", comm_body(2, 16, 44100)), be_chunk("SSND", ssnd_body(kData))}),
       {4, 44100, 2, Kind::Int, 16, true, true, 400}},
      {"AIFF 8-bit is signed", form("AIFF", {be_chunk("COMM", comm_body(1, 8, 8000)), be_chunk("SSND", ssnd_body(kData))}),
       {1, 8000, 1, Kind::Int, 8, true, true, 400}},
      {"SSND offset skips", form("AIFF", {be_chunk("COMM", comm_body(1, 16, 8000)), be_chunk("SSND", ssnd_body(kData, 6))}),
       {2, 8000, 1, Kind::Int, 16, true, true, 400}},
      {"AIFC NONE 24", form("AIFC", {be_chunk("COMM", comm_body(2, 24, 48000, "NONE")), be_chunk("SSND", ssnd_body(kData))}),
       {6, 48000, 2, Kind::Int, 24, true, true, 400}},
      {"AIFC sowt", form("AIFC", {be_chunk("COMM", comm_body(2, 16, 48000, "sowt")), be_chunk("SSND", ssnd_body(kData))}),
       {4, 48000, 2, Kind::Int, 16, true, false, 400}},
      {"AIFC twos 8", form("AIFC", {be_chunk("COMM", comm_body(1, 8, 48000, "twos")), be_chunk("SSND", ssnd_body(kData))}),
       {1, 48000, 1, Kind::Int, 8, true, true, 400}},
      {"AIFC FL32", form("AIFC", {be_chunk("COMM", comm_body(1, 32, 48000, "FL32")), be_chunk("SSND", ssnd_body(kData))}),
       {4, 48000, 1, Kind::Float, 32, true, true, 400}},
      {"AIFC fl64 ignores sample size", form("AIFC", {be_chunk("COMM", comm_body(2, 7, 48000, "fl64")), be_chunk("SSND", ssnd_body(kData))}),
       {16, 48000, 2, Kind::Float, 64, true, true, 400}},
      {"AIFC file ending before the compression", form("AIFC", {be_chunk("SSND", ssnd_body(kData)), be_chunk("COMM", comm_body(1, 16, 8000))}),
       {2, 8000, 1, Kind::Int, 16, true, true, 400}},
      {"fractional rate rounds", form("AIFF", {be_chunk("COMM", comm_body(1, 16, 22050.5)), be_chunk("SSND", ssnd_body(kData))}),
       {2, 22051, 1, Kind::Int, 16, true, true, 400}},
  };
  for (const auto& c : cases) {
    auto info = parse_aiff_header(c.file);
    ASSERT_TRUE(info) << c.name;
    EXPECT_EQ(info->block_align, c.e.block_align) << c.name;
    EXPECT_EQ(info->sample_rate, c.e.rate) << c.name;
    EXPECT_EQ(info->channels, c.e.channels) << c.name;
    EXPECT_EQ(info->encoding.kind, c.e.kind) << c.name;
    EXPECT_EQ(info->encoding.bits, c.e.bits) << c.name;
    EXPECT_EQ(info->encoding.big_endian, c.e.big_endian) << c.name;
    // Counts sample bytes alone: neither the offset and block size fields that open SSND nor the
    // bytes its offset skips are part of the data.
    EXPECT_EQ(info->data.size(), c.e.data_size) << c.name;
  }
}

// The rate is an 80-bit extended float, spelled out here byte by byte so that the parser is
// checked without relying on the builder's own conversion. The exponent 0x400E less the bias 16383
// is 15, and the top 16 bits of the mantissa are 0xAC44, which with that exponent is exactly
// 44100.
TEST(ParseAiffHeader, ExtendedRateBytes) {
  Bytes comm = comm_body(1, 16, 0);
  const uint8_t rate44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  // The rate starts at byte 8 of COMM, after 2 bytes of channels, 4 of frame count and 2 of sample
  // size.
  for (int i = 0; i < 10; ++i) comm[8 + i] = rate44100[i];
  auto info = parse_aiff_header(form("AIFF", {be_chunk("COMM", comm), be_chunk("SSND", ssnd_body(kData))}));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->sample_rate, 44100u);
}

TEST(ParseAiffHeader, RefusedFiles) {
  Bytes cut_comm = form("AIFF", {});
  put_tag(cut_comm, "COMM");
  // COMM promises 18 bytes and 10 follow, so the file ends two bytes into the 10-byte rate.
  put_be(cut_comm, 18, 4);
  cut_comm.insert(cut_comm.end(), 10, 0);
  Bytes cut_ssnd = form("AIFF", {be_chunk("COMM", comm_body(1, 16, 8000))});
  put_tag(cut_ssnd, "SSND");
  // SSND promises 100 bytes but a single one follows, too few for its 4-byte offset field.
  put_be(cut_ssnd, 100, 4);
  cut_ssnd.push_back(0);
  Bytes big_offset = form("AIFF", {be_chunk("COMM", comm_body(1, 16, 8000)), be_chunk("SSND", ssnd_body(kData))});
  // The length of the same file without SSND is the position where SSND begins, and 8 more skips
  // its tag and size. That lands on the high byte of the big-endian offset, making it 0x7F000000.
  // The COMM chunk must be the same in both files for the position to hold.
  big_offset[form("AIFF", {be_chunk("COMM", comm_body(1, 16, 8000))}).size() + 8] = 0x7F;  // offset past the end
  const struct {
    const char* name;
    Bytes file;
    bool recognised;
  } cases[] = {
      {"sowt 8-bit", form("AIFC", {be_chunk("COMM", comm_body(1, 8, 8000, "sowt")), be_chunk("SSND", ssnd_body(kData))}), false},
      {"twos 24-bit", form("AIFC", {be_chunk("COMM", comm_body(1, 24, 8000, "twos")), be_chunk("SSND", ssnd_body(kData))}), false},
      {"compressed ima4", form("AIFC", {be_chunk("COMM", comm_body(1, 16, 8000, "ima4")), be_chunk("SSND", ssnd_body(kData))}), false},
      {"rate 0", form("AIFF", {be_chunk("COMM", comm_body(1, 16, 0)), be_chunk("SSND", ssnd_body(kData))}), false},
      {"negative rate", form("AIFF", {be_chunk("COMM", comm_body(1, 16, -8000)), be_chunk("SSND", ssnd_body(kData))}), false},
      {"channels 0", form("AIFF", {be_chunk("COMM", comm_body(0, 16, 8000)), be_chunk("SSND", ssnd_body(kData))}), false},
      {"no SSND", form("AIFF", {be_chunk("COMM", comm_body(1, 16, 8000))}), false},
      {"COMM cut off", cut_comm, false},
      {"SSND without offset", cut_ssnd, false},
      {"wrong kind", form("AIFX", {be_chunk("COMM", comm_body(1, 16, 8000)), be_chunk("SSND", ssnd_body(kData))}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_aiff_header(c.file).has_value(), c.recognised) << c.name;
  auto info = parse_aiff_header(big_offset);
  ASSERT_TRUE(info);  // an offset past the end gives empty data, not a refusal
  EXPECT_TRUE(info->data.empty());
}

// Integers are divided by half their range, so the lowest value gives -1 and the highest stays
// just below 1: 0x7FFF gives 32767 / 32768. Unsigned 8-bit sound is centred on 0x80 first, which
// is why that byte means 0 there and -1 when signed. For 24 bits, 00 00 C0 in little-endian order
// is 0xC00000, or -4194304 once the sign is extended, and over 8388608 that is -0.5. Infinities
// and NaN must come out as 0.
TEST(DecodeSample, Values) {
  const auto i8u = SampleEncoding{Kind::Int, 8, false, false};
  const auto i8s = SampleEncoding{Kind::Int, 8, true, true};
  const auto i16le = SampleEncoding{Kind::Int, 16, true, false};
  const auto i16be = SampleEncoding{Kind::Int, 16, true, true};
  const auto i24le = SampleEncoding{Kind::Int, 24, true, false};
  const auto i24be = SampleEncoding{Kind::Int, 24, true, true};
  const auto i32le = SampleEncoding{Kind::Int, 32, true, false};
  const auto f32le = SampleEncoding{Kind::Float, 32, true, false};
  const auto f64be = SampleEncoding{Kind::Float, 64, true, true};
  const struct {
    Bytes b;
    SampleEncoding e;
    float want;
  } cases[] = {
      {{0x80}, i8u, 0.0f},
      {{0x00}, i8u, -1.0f},
      {{0xFF}, i8u, 127.0f / 128},
      {{0x80}, i8s, -1.0f},
      {{0x00, 0x80}, i16le, -1.0f},
      {{0xFF, 0x7F}, i16le, 32767.0f / 32768},
      {{0x40, 0x00}, i16be, 0.5f},
      {{0x00, 0x00, 0x80}, i24le, -1.0f},
      {{0x00, 0x00, 0xC0}, i24le, -0.5f},
      {{0x40, 0x00, 0x00}, i24be, 0.5f},
      {{0x00, 0x00, 0x00, 0x80}, i32le, -1.0f},
      {{0x00, 0x00, 0x00, 0x40}, i32le, 0.5f},
      {{0x00, 0x00, 0x00, 0x3F}, f32le, 0.5f},
      {{0x00, 0x00, 0x80, 0x7F}, f32le, 0.0f},  // +inf
      {{0x00, 0x00, 0xC0, 0x7F}, f32le, 0.0f},  // NaN
      {{0xBF, 0xE0, 0, 0, 0, 0, 0, 0}, f64be, -0.5f},
      {{0x7F, 0xF8, 0, 0, 0, 0, 0, 0}, f64be, 0.0f},
  };
  // The rows have no names, so a failure is identified by its index in the table.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_FLOAT_EQ(decode_sample(cases[i].b, cases[i].e), cases[i].want) << i;
}

// Every prefix of a valid file is read without going outside it (ASan checks the reads).
TEST(PcmHeaders, EveryTruncationIsSafe) {
  // One file of each family, since parse_pcm_header takes both; 64 bytes of data keep the number
  // of prefixes small.
  const Bytes wav = riff({le_chunk("fmt ", fmt_body(1, 2, 48000, 16)), le_chunk("data", Bytes(64, 3))});
  const Bytes aiff = form("AIFC", {be_chunk("COMM", comm_body(2, 16, 48000, "sowt")), be_chunk("SSND", ssnd_body(Bytes(64, 3)))});
  for (const Bytes* f : {&wav, &aiff}) {
    // Runs from the empty file up to and including the whole one.
    for (size_t n = 0; n <= f->size(); ++n) {
      // Each prefix is copied into a buffer of its own, so a read past n leaves the allocation and
      // ASan can see it. A view into the full file would hide such a read, as the bytes behind it
      // exist.
      const Bytes cut(f->begin(), f->begin() + n);
      // A prefix may be refused or recognised, and either is accepted; if recognised, its data
      // must end within the shortened file.
      if (auto info = parse_pcm_header(cut)) {
        EXPECT_LE(info->data.data() + info->data.size(), cut.data() + cut.size());
      }
    }
  }
}

}  // namespace
}  // namespace ksrn
