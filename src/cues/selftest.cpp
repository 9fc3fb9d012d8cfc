/*
 * Runs the self-test and turns it into a report. run_selftest calls the checks one after another,
 * and selftest_report_line appends a line per CheckOutcome and counts failures; two INFO lines
 * then list audio and MIDI inputs without touching that count. selftest_main saves and prints the
 * report and derives the exit status from the count. The checks drive real parts of the program,
 * among them the LTC decoder, the cue engine, the OSC sender and the atomic writer, with data made
 * up here.
 */
#include "cues/selftest.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "cues/backup_gate.h"
#include "cues/engine.h"
#include "cues/schedule_reader.h"
#include "cues/installed.h"
#include "osc/osc_send.h"
#include "platform/audio_backend.h"
#include "platform/midi_backend.h"
#include "timecode/device_list.h"
#include "timecode/ltc_decoder.h"
#include "util/atomic_write.h"
#include "util/os_error.h"
#include "util/thread_name.h"

namespace ksrn {

namespace {

#if defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#elif defined(__x86_64__)
constexpr const char* kArch = "x86_64";
#else
constexpr const char* kArch = "unknown";
#endif

constexpr const char* kOs = "linux";

CheckOutcome pass(std::string d) { return CheckOutcome{true, std::move(d)}; }
CheckOutcome fail(std::string d) { return CheckOutcome{false, std::move(d)}; }
// Reads errno, so it must directly follow the failing call. In the socket checks the returned
// outcome is built before FdCloser's close runs, so that close can't change the text.
CheckOutcome fail_errno() { return fail(os_error_text(errno)); }

std::string header_line() {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::time_t t = secs < 0 ? 0 : static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char when[64];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return std::string("Kestrune 3.1.1 selftest — ") + kArch + " " + kOs + " — " + when + " UTC\n";
}

std::filesystem::path temp_folder() {
  // An empty TMPDIR counts as unset; as an empty path it would put the files in the working
  // directory.
  const char* t = std::getenv("TMPDIR");
  return (t && *t) ? std::filesystem::path(t) : std::filesystem::path("/tmp");
}

// One test frame 01:00:ss:ff as an 80-bit word, bit 0 first.
std::vector<bool> ltc_word(int k) {
  // Example: k = 37 is second 1, frame 12. Frame units 2 set bit 1, frame tens 1 sets bit 8, the
  // second sets bit 16, the hour bit 48, and the sync word adds 13 ones. That makes 17, so bit 27
  // is set to reach 18. Seconds get units bits alone, which is enough for k up to 249.
  std::vector<bool> bits(80, false);
  const int ff = k % 25, ss = k / 25;
  for (int b = 0; b < 4; ++b) bits[b] = ((ff % 10) >> b) & 1;
  for (int b = 0; b < 2; ++b) bits[8 + b] = ((ff / 10) >> b) & 1;
  for (int b = 0; b < 4; ++b) bits[16 + b] = (ss >> b) & 1;
  bits[48] = true;  // hours units 1
  const bool sync[16] = {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1};
  for (int b = 0; b < 16; ++b) bits[64 + b] = sync[b];
  int ones = 0;
  for (bool b : bits) ones += b;
  // With 80 bits, an even number of ones means an even number of zeros too. selftest_ltc_decode
  // flips its level on zeros, so the words all start with the same polarity.
  bits[27] = ones % 2 == 1;  // every word holds an even number of ones
  return bits;
}

// Closes a socket on every way out of a check.
struct FdCloser {
  int fd;
  ~FdCloser() { close(fd); }
};

// Check "osc send": a datagram through the real sender to a loopback socket of our own.
CheckOutcome check_osc_send() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return fail_errno();
  const FdCloser closer{fd};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free one, which getsockname then reports. Binding before sending
  // means the datagram is queued until recv, so one thread can do both.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail_errno();
  // Without a timeout a lost datagram would block recv and the whole run; after 2 s it becomes a
  // failed check.
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return fail_errno();
  const std::string address = "/ksrn/selftest";
  const auto sent = send_osc("127.0.0.1", ntohs(addr.sin_port), address, {OscArg::Int(1)});
  if (!sent.ok()) return fail(sent.error);
  char buf[512];
  const ssize_t n = recv(fd, buf, sizeof buf, 0);
  if (n < 0) return fail("nothing received: " + os_error_text(errno));
  // An OSC message starts with its address, so the prefix is compared and the argument isn't. The
  // length test comes first to keep unwritten bytes of buf out of the comparison.
  if (static_cast<size_t>(n) < address.size() || std::string(buf, address.size()) != address) return fail("garbled");
  return pass(std::to_string(n) + " bytes");
}

// Check "backup socket": the heartbeat socket's options, a datagram to itself, and whether the backup
// port is free.
CheckOutcome check_backup_socket() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return fail_errno();
  const FdCloser closer{fd};
  const int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return fail_errno();
  if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return fail_errno();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail_errno();
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return fail_errno();
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (sendto(fd, "ksrn", 4, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 4) return fail_errno();
  char buf[16];
  const ssize_t n = recv(fd, buf, sizeof buf, 0);
  if (n < 0) return fail_errno();
  std::string port_state = "free";
  // The probe doesn't set SO_REUSEADDR: with it on both sides, Linux would let two UDP sockets
  // share the port and the bind would succeed. A taken port is noted in the detail but doesn't
  // fail the check.
  const int probe = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in p{};
  p.sin_family = AF_INET;
  p.sin_port = htons(40404);
  if (probe < 0 || bind(probe, reinterpret_cast<sockaddr*>(&p), sizeof p) != 0) port_state = "in use (another Kestrune running?)";
  if (probe >= 0) close(probe);
  if (std::string(buf, static_cast<size_t>(n)) != "ksrn") return fail("garbled");
  return pass("ok, UDP 40404 " + port_state);
}

// Fails when the interface list can't be read; a machine without a network passes with a hint. An
// interface with several addresses is listed once per address.
CheckOutcome check_network() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return fail_errno();
  std::string detail;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (i->ifa_addr->sa_family == AF_INET) {
      const auto* a = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
      if ((ntohl(a->sin_addr.s_addr) >> 24) == 127) continue;
      inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const auto* a = reinterpret_cast<sockaddr_in6*>(i->ifa_addr);
      if (IN6_IS_ADDR_LOOPBACK(&a->sin6_addr)) continue;
      inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    } else {
      continue;
    }
    if (!detail.empty()) detail += ", ";
    detail += std::string(i->ifa_name) + "=" + text;
  }
  freeifaddrs(list);
  return pass(detail.empty() ? "no network (cable?)" : detail);
}

CheckOutcome check_autosave_write() {
  const std::filesystem::path tmp = temp_folder();
  // A fresh, private folder: /tmp is shared, a predictable name could be planted by someone else.
  std::string tmpl = (tmp / ("ksrn-selftest-" + std::to_string(getpid()) + "-XXXXXX")).string();
  // mkdtemp replaces the XXXXXX inside tmpl, so from here on tmpl names the real folder.
  if (!mkdtemp(tmpl.data())) return fail_errno();
  const std::filesystem::path dir = tmpl;
  const auto file = dir / "x.json";
  // Two writes are needed to see the backup: after the second, x.json must hold "two" and the file
  // at prev_path "one".
  for (const char* text : {"one", "two"}) {
    const auto st = write_atomic(file, std::string_view(text), true);
    if (!st.ok()) return fail(st.error);
  }
  auto read = [](const std::filesystem::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
  };
  std::string now, prev;
  if (!read(file, now) || !read(prev_path(file), prev)) return fail_errno();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (now != "two" || prev != "one") return fail(now + "/" + prev);
  std::string shown = tmp.string();
  if (shown.empty() || shown.back() != '/') shown += '/';
  return pass(shown);
}

// An INFO line's answer from a worker thread, waited for at most 8 s (the audio system may be asking the
// user for the microphone); a late answer is dropped.
std::optional<std::string> ask_worker(const std::string& name, std::function<std::string()> work) {
  // The promise is shared with the thread because the thread may outlive this call: after a
  // timeout, a late set_value still has a live promise to write to. A future taken from a promise
  // doesn't wait in its destructor, so the early return doesn't block.
  auto promise = std::make_shared<std::promise<std::string>>();
  auto answer = promise->get_future();
  spawn_named(name, [promise, work = std::move(work)] {
    try {
      promise->set_value(work());
    } catch (...) {
    }
  }).detach();
  if (answer.wait_for(std::chrono::seconds(8)) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) out += (out.empty() ? "" : " · ") + s;
  return out.empty() ? "none" : out;
}

}  // namespace

CheckOutcome selftest_ltc_decode() {
  std::vector<float> samples;
  samples.reserve(192000);
  // level is the polarity at the end of the previous bit, and a bit starts at the opposite one. A
  // one spends 12 samples on either side and ends back at level; a zero holds 24 samples and ends
  // opposite, so level flips. At 48000 samples/s, 25 frames of 80 bits give those 24 samples per
  // bit, and 100 frames make 192000.
  float level = 1;
  for (int k = 0; k < 100; ++k) {
    for (bool bit : ltc_word(k)) {
      if (bit) {
        samples.insert(samples.end(), 12, -0.5f * level);
        samples.insert(samples.end(), 12, 0.5f * level);
      } else {
        samples.insert(samples.end(), 24, -0.5f * level);
        level = -level;
      }
    }
  }
  LtcDecoder dec(48000);
  std::vector<LtcFrame> frames;
  ltc_decode_all(dec, samples, [&](const LtcFrame& f) { frames.push_back(f); });
  bool sequential = true;
  auto pos = [](const LtcFrame& f) {
    // Frames since midnight at 25 fps: 01:00:01:12 is 3601 * 25 + 12 = 90037.
    return (static_cast<int64_t>(f.hours) * 3600 + f.minutes * 60 + f.seconds) * 25 + f.frames;
  };
  for (size_t i = 1; i < frames.size(); ++i)
    if (pos(frames[i]) != pos(frames[i - 1]) + 1) sequential = false;
  const std::string n = std::to_string(frames.size());
  // Up to five of the 100 frames may be missing, but at the ends, since a gap in between breaks
  // the sequence. The size test also keeps frames.back() below from running on an empty list.
  if (!sequential || frames.size() < 95) return fail(n + " frames, sequential " + (sequential ? "true" : "false"));
  char fps[32];
  std::snprintf(fps, sizeof fps, "%.2f", frames.back().measured_fps);
  return pass(n + " frames, measured " + fps + " fps");
}

// Plays positions 0 to 29 past one clip at frame 10 and expects exactly one send: 0 means the clip
// was missed, 2 or more that it fired again.
CheckOutcome selftest_cue_engine() {
  const Json doc{{"folders",
                  {Json{{"id", "F"},
                        {"offset", 0},
                        {"clips",
                         {Json{{"id", "c"},
                               {"frame", 10},
                               {"dur", 5},
                               {"msgs", {Json{{"host", "127.0.0.1"}, {"port", 9}, {"address", "/x"}, {"args", Json::array()}}}}}}}}}},
                 {"preferred", {"F"}},
                 {"mode", "ltc"}};
  Schedule s;
  try {
    s = read_schedule(doc);
  } catch (const ArgError& e) {
    return fail(e.what());
  }
  // Builds the folder lookups, so it has to come before evaluation.
  prepare_schedule(s);
  int32_t count = 0;
  // Counting in place of sending: nothing leaves, no backup decision is taken.
  const CueSink counter = [&](const SchedMsg&) { ++count; };
  // The sink is a pointer to a local, so it must be cleared before returning; a return added
  // inside the loop would leave it dangling.
  set_thread_cue_sink(&counter);
  CueEngineState state;
  for (int p = 0; p < 30; ++p) {
    const double pos = p;
    const SchedFolder* folder = pick_folder_for_frame(s, static_cast<int64_t>(std::floor(pos)));
    if (!folder) {
      stop_active_cues(state);
      continue;
    }
    const double off = static_cast<double>(std::max<int64_t>(folder->offset, 0));
    // The small addend keeps a position just under a whole frame from counting as the frame
    // before: 9.9999995 gives 10. subframe is then slightly negative, which the lower clamp bound
    // allows.
    const int64_t h = static_cast<int64_t>(std::floor(pos - off + 0.000001));
    state.subframe = std::clamp(pos - off - static_cast<double>(h), -0.99, 1.99);
    STRICT_TOLERANCE = s.strictTol;
    if (set_active_folder(state, folder->id)) clear_cue_caches(state);
    const CueWindow w = cue_window(state, s.catchUp, s.maxLate, h, false);
    if (w.kind == 2) continue;
    evaluate_cues(state, *folder, h, w);
  }
  set_thread_cue_sink(nullptr);
  if (count != 1) return fail(std::to_string(count) + " sends");
  return pass("1 clip → 1 send");
}

std::vector<SelftestCheck> selftest_checks() {
  return {{"ltc decode", selftest_ltc_decode}, {"cue engine", selftest_cue_engine},
          {"autosave write", check_autosave_write}, {"osc send", check_osc_send},
          {"backup socket", check_backup_socket},   {"network", check_network}};
}

void selftest_report_line(std::string& report, uint32_t& failed, const std::string& name, CheckOutcome outcome) {
  if (!outcome.passed) ++failed;
  report += (outcome.passed ? "OK    " : "FAIL  ") + name + "  " + outcome.detail + "\n";
}

SelftestReport run_selftest(const std::vector<SelftestCheck>& checks) {
  SelftestReport r;
  r.report = header_line();
  for (const auto& c : checks) selftest_report_line(r.report, r.failed, c.name, c.run());

  const auto started = std::chrono::steady_clock::now();
  auto audio = ask_worker("selftest-audio", [] {
    std::vector<std::string> names;
    for (const auto& d : list_audio_devices(audio_backend()).inputs)
      names.push_back(d.name + " (" + std::to_string(d.channels) + " ch)");
    return joined(names);
  });
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  r.report += "INFO  audio inputs (" + std::to_string(ms) + " ms): " +
              audio.value_or("no answer within 8 s — the system is asking for the microphone (allow it in System "
                             "Settings ▸ Privacy & Security ▸ Microphone), the inputs are listed after that") +
              "\n";
  // A failed listing becomes an empty list and reads "none", like a machine without MIDI inputs.
  auto midi = ask_worker("selftest-midi", [] {
    return joined(midi_backend().list_sources("Kestrune list").value_or(std::vector<std::string>{}));
  });
  r.report += "INFO  midi inputs: " + midi.value_or("(no answer within 8 s)") + "\n";
  // Depends on the checks alone: an audio or MIDI query that timed out still leaves ALL OK.
  r.report += r.failed == 0 ? "RESULT: ALL OK\n" : "RESULT: FAILURES\n";
  return r;
}

SelftestReport run_selftest() { return run_selftest(selftest_checks()); }

int selftest_main() { return selftest_main(selftest_checks()); }

int selftest_main(const std::vector<SelftestCheck>& checks) {
  const SelftestReport r = run_selftest(checks);
  const auto path = temp_folder() / "Kestrune-selftest.txt";
  (void)write_atomic(path, std::string_view(r.report), false);  // a write failure changes nothing
  std::fputs(r.report.c_str(), stdout);
  std::printf("\n(report: %s)\n", path.string().c_str());
  std::fflush(stdout);
  return r.failed == 0 ? 0 : 1;
}

}  // namespace ksrn
