// Writes LTC audio made by libltc's encoder, an independent reference for the decoder's tests, together
// with the listing of what it encoded: one line per frame, "HH:MM:SS:FF" (";" before the frames for drop
// frame) and the sample index at which the frame's last bit ends.
//
//   ltcgen --rate 48000 --fps 25 --start 00:59:58:00 --frames 100 --wav out.wav --list out.txt
//          [--volume -3] [--silence 0.1]
//
// The WAV is mono 16-bit PCM. --silence adds that many seconds of digital silence before the signal.
#include <ltc.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "ltcgen: %s\n", why);
  std::exit(2);
}

void put_le(std::FILE* f, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xff), f);
}

bool write_wav(const std::string& path, const std::vector<int16_t>& pcm, uint32_t rate) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  put_le(f, 36 + data, 4);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put_le(f, 16, 4);
  put_le(f, 1, 2);  // PCM
  put_le(f, 1, 2);  // mono
  put_le(f, rate, 4);
  put_le(f, rate * 2, 4);
  put_le(f, 2, 2);
  put_le(f, 16, 2);
  std::fwrite("data", 1, 4, f);
  put_le(f, data, 4);
  for (int16_t s : pcm) put_le(f, static_cast<uint16_t>(s), 2);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  double rate = 48000, fps = 25, volume = -3, silence = 0;
  int frames = 50;
  std::string start = "00:00:00:00", wav, list;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--rate") rate = std::atof(v.c_str());
    else if (k == "--fps") fps = std::atof(v.c_str());
    else if (k == "--start") start = v;
    else if (k == "--frames") frames = std::atoi(v.c_str());
    else if (k == "--wav") wav = v;
    else if (k == "--list") list = v;
    else if (k == "--volume") volume = std::atof(v.c_str());
    else if (k == "--silence") silence = std::atof(v.c_str());
    else usage(("unknown option " + k).c_str());
  }
  if (wav.empty() || list.empty() || rate < 8000 || fps <= 0 || frames <= 0) usage("bad arguments");
  unsigned h, m, s, fr;
  if (std::sscanf(start.c_str(), "%u:%u:%u:%u", &h, &m, &s, &fr) != 4) usage("bad --start");

  const bool drop = std::fabs(fps - 29.97) < 0.01;
  const auto standard = std::lround(fps) == 25 ? LTC_TV_625_50 : (std::lround(fps) == 24 ? LTC_TV_FILM_24 : LTC_TV_525_60);
  LTCEncoder* enc = ltc_encoder_create(rate, drop ? 30000.0 / 1001.0 : fps, standard, 0);
  if (!enc) usage("cannot create encoder");
  ltc_encoder_set_volume(enc, volume);
  SMPTETimecode tc{};
  std::strcpy(tc.timezone, "+0000");
  tc.hours = static_cast<unsigned char>(h);
  tc.mins = static_cast<unsigned char>(m);
  tc.secs = static_cast<unsigned char>(s);
  tc.frame = static_cast<unsigned char>(fr);
  ltc_encoder_set_timecode(enc, &tc);

  std::vector<int16_t> pcm(static_cast<size_t>(silence * rate), 0);
  std::FILE* out = std::fopen(list.c_str(), "w");
  if (!out) usage("cannot write listing");
  auto encode_one = [&] {
    ltc_encoder_encode_frame(enc);
    ltcsnd_sample_t* buf = nullptr;
    const int n = ltc_encoder_get_bufferptr(enc, &buf, 1);
    for (int k = 0; k < n; ++k) pcm.push_back(static_cast<int16_t>((static_cast<int>(buf[k]) - 128) * 256));
  };
  for (int i = 0; i < frames; ++i) {
    ltc_encoder_get_timecode(enc, &tc);
    encode_one();
    std::fprintf(out, "%02u:%02u:%02u%c%02u %zu\n", tc.hours, tc.mins, tc.secs, drop ? ';' : ':', tc.frame,
                 pcm.size());
    ltc_encoder_inc_timecode(enc);
  }
  // One more frame so the last listed one is followed by an edge that ends its last bit; that extra frame
  // itself is never complete (nothing follows it) and so is not listed.
  encode_one();
  ltc_encoder_free(enc);
  std::fclose(out);
  if (!write_wav(wav, pcm, static_cast<uint32_t>(rate))) usage("cannot write wav");
  return 0;
}
