// Songs made by independent encoders (sox, ffmpeg) in every layout the readers accept, checked against
// what ffprobe reports of the same files, and a half-scale sine's peaks.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/system_tools.h"
#include "project/audio_analyze.h"
#include "project/pcm_reader.h"
#include "test_dir.h"

namespace ksrn {
namespace {

using test::slurp;
using test::TempDir;

// What ffprobe says of one file. A field it does not report stays 0, which matches none of the
// songs made here, so a missing value shows up as a failed comparison.
struct Probe {
  uint32_t rate = 0;
  uint16_t channels = 0;
  double duration = 0;
};

// Asks ffprobe for three stream fields and reads them back as plain key=value lines, since
// noprint_wrappers drops the section markers around them. A failed run is recorded with EXPECT
// rather than ASSERT, because ASSERT needs a function returning void; the caller then compares
// against zeros.
Probe ffprobe(const std::string& file) {
  const ToolRun r = run_program("ffprobe", {"-v", "error", "-show_entries", "stream=sample_rate,channels,duration",
                                            "-of", "default=noprint_wrappers=1", file});
  EXPECT_TRUE(r.success()) << r.error << r.err;
  Probe p;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    // A line without "=" does no harm: find gives npos, npos + 1 wraps to 0, and both k and v
    // become the whole line, which matches no key below.
    const auto eq = line.find('=');
    const std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    if (k == "sample_rate") p.rate = uint32_t(std::stoul(v));
    if (k == "channels") p.channels = uint16_t(std::stoul(v));
    // std::stod would throw on "N/A", so such a duration is left at 0.
    if (k == "duration" && v != "N/A") p.duration = std::stod(v);
  }
  return p;
}

// Arguments for 1.5 seconds of a 1000 Hz sine at half scale. -n stands in for an input file, so
// the format options after it describe the output, and -D turns dither off so that no noise is
// added to the peaks.
std::vector<std::string> sox(const std::string& out, const std::string& rate, const std::string& ch,
                             const std::string& enc, const std::string& bits) {
  return {"-D", "-n", "-r", rate, "-c", ch, "-e", enc, "-b", bits, out, "synth", "1.5", "sine", "1000", "vol", "0.5"};
}

std::vector<std::string> ffmpeg(const std::string& out, const std::string& rate, const std::string& codec,
                                std::vector<std::string> extra = {}) {
  // ffmpeg's sine source has amplitude 1/8: four times that is half scale.
  std::vector<std::string> args{"-v", "error", "-y", "-f", "lavfi", "-i",
                                "sine=frequency=1000:sample_rate=" + rate + ":duration=1.5", "-af", "volume=4",
                                "-c:a", codec};
  // ffmpeg applies options to the next file named, so the extra ones must come before the output
  // path.
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(out);
  return args;
}

TEST(PcmFixtures, IndependentEncodersAgreeWithTheReaders) {
  TempDir dir;
  const auto f = [&](const char* name) { return (dir / name).string(); };
  // Kind, bits and byte order are written by hand because the probe covers just rate, channels and
  // duration.
  const struct {
    const char* name;
    const char* tool;
    std::vector<std::string> make;
    SampleEncoding::Kind kind;
    uint16_t bits;
    bool big_endian;
  } cases[] = {
      {"u8.wav", "sox", sox(f("u8.wav"), "22050", "1", "unsigned-integer", "8"), SampleEncoding::Kind::Int, 8, false},
      {"s16.wav", "sox", sox(f("s16.wav"), "44100", "2", "signed-integer", "16"), SampleEncoding::Kind::Int, 16, false},
      {"s24.wav", "sox", sox(f("s24.wav"), "48000", "2", "signed-integer", "24"), SampleEncoding::Kind::Int, 24, false},
      {"s32.wav", "sox", sox(f("s32.wav"), "48000", "1", "signed-integer", "32"), SampleEncoding::Kind::Int, 32, false},
      {"f32.wav", "sox", sox(f("f32.wav"), "48000", "2", "floating-point", "32"), SampleEncoding::Kind::Float, 32, false},
      {"f64.wav", "sox", sox(f("f64.wav"), "96000", "1", "floating-point", "64"), SampleEncoding::Kind::Float, 64, false},
      {"ext6.wav", "sox", sox(f("ext6.wav"), "48000", "6", "signed-integer", "16"), SampleEncoding::Kind::Int, 16, false},
      {"rf64.wav", "ffmpeg", ffmpeg(f("rf64.wav"), "48000", "pcm_s16le", {"-rf64", "always"}), SampleEncoding::Kind::Int, 16, false},
      {"s16.aiff", "sox", sox(f("s16.aiff"), "44100", "2", "signed-integer", "16"), SampleEncoding::Kind::Int, 16, true},
      {"none.aifc", "sox", sox(f("none.aifc"), "32000", "1", "signed-integer", "24"), SampleEncoding::Kind::Int, 24, true},
      {"sowt.aif", "ffmpeg", ffmpeg(f("sowt.aif"), "44100", "pcm_s16le", {"-f", "aiff"}), SampleEncoding::Kind::Int, 16, false},
      {"fl32.aif", "ffmpeg", ffmpeg(f("fl32.aif"), "44100", "pcm_f32be", {"-f", "aiff"}), SampleEncoding::Kind::Float, 32, true},
      {"fl64.aif", "ffmpeg", ffmpeg(f("fl64.aif"), "44100", "pcm_f64be", {"-f", "aiff"}), SampleEncoding::Kind::Float, 64, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun made = run_program(c.tool, c.make);
    // Without the file the checks below mean nothing, so a tool that is missing or fails ends the
    // whole test, later cases included.
    ASSERT_TRUE(made.success()) << made.error << made.err;
    const std::string text = slurp(dir / c.name);
    // A view into text, which has to stay alive and unchanged while song and info are in use.
    const std::span<const uint8_t> song(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const auto info = parse_pcm_header(song);
    ASSERT_TRUE(info);
    const Probe want = ffprobe(f(c.name));
    EXPECT_EQ(info->sample_rate, want.rate);
    EXPECT_EQ(info->channels, want.channels);
    EXPECT_EQ(info->encoding.kind, c.kind);
    EXPECT_EQ(info->encoding.bits, c.bits);
    EXPECT_EQ(info->encoding.big_endian, c.big_endian);
    const auto peaks = audio_peaks_task(song, 16);
    ASSERT_TRUE(peaks);
    EXPECT_NEAR((*peaks)["duration"].get<double>(), want.duration, 1e-3);
    // One step of 8-bit sound is 1/128, about 0.0078, so those peaks may differ from 0.5 by about
    // 0.0098; the finer encodings get 0.003.
    const double lsb = c.bits == 8 ? 1.0 / 128 : 0.001;
    for (const auto& p : (*peaks)["peaks"]) EXPECT_NEAR(p.get<double>(), 0.5, lsb + 0.002);
  }
}

TEST(PcmFixtures, CompressedSongsAreNotRead) {
  TempDir dir;
  const std::string mp3 = (dir / "song.mp3").string();
  const ToolRun made = run_program("ffmpeg", ffmpeg(mp3, "44100", "libmp3lame"));
  // An empty or absent song would be refused as well, so the encoder must have succeeded for the
  // refusals below to count.
  ASSERT_TRUE(made.success()) << made.error << made.err;
  const std::string text = slurp(mp3);
  const std::span<const uint8_t> song(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // The two tasks report an unreadable song differently: nullopt for the peaks, an empty result
  // for the wave.
  EXPECT_EQ(audio_peaks_task(song, 16), std::nullopt);
  EXPECT_TRUE(audio_wave_task(song, 0, 1, 100).empty());
}

}  // namespace
}  // namespace ksrn
