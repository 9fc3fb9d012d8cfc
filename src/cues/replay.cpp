/*
 * Plays a script against the cue drivers on a clock that moves only as the script's lines say.
 * Each line sets the virtual time and then calls a handler from a table keyed by verb; the
 * handlers feed the drivers, the installed schedule or the feedback tables. Driver events, gated
 * messages and install or patch answers all leave as JSON lines stamped with the time of the
 * script line that caused them. The constructor hooks the clock and the message sink into shared
 * engine state and the destructor unhooks them, so a replay must outlive the work it drives.
 */
#include "cues/replay.h"

#include <cstdlib>
#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>
#include <variant>

#include "app/command.h"
#include "cues/backup_gate.h"
#include "cues/cue_clock.h"
#include "cues/installed.h"
#include "cues/prefire.h"
#include "cues/schedule_reader.h"
#include "osc/osc_packet.h"
#include "osc/osc_send.h"
#include "osc/resolume_feedback.h"
#include "shell/shell.h"
#include "timecode/clock.h"
#include "timecode/clock_cues.h"
#include "timecode/ltc_cues.h"
#include "util/json.h"

namespace ksrn {

namespace {

// The host the drivers emit their reports to: each event becomes one output line.
class LineShell final : public Shell {
 public:
  explicit LineShell(std::function<void(std::string_view, const Json&)> sink) : sink_(std::move(sink)) {}
  // The first argument is dropped, so the output does not tell which window an event was meant
  // for.
  bool emit(std::string_view, std::string_view event, const Json& payload) override {
    sink_(event, payload);
    return true;
  }
  // Runs the task at once on the calling thread, so whatever it writes keeps its place in the
  // output and carries the current line's time.
  void run_on_main(std::function<void()> task) override { task(); }
  int message_dialog(const MessageDialog&) override { return 0; }
  std::string open_dialog(const FileDialog&) override { return ""; }
  std::string save_dialog(const FileDialog&) override { return ""; }
  bool window_exists(std::string_view) override { return false; }
  std::optional<std::string> open_window(const WindowSpec&) override { return "no windows in a replay"; }
  void show_window(std::string_view) override {}
  void close_window(std::string_view) override {}
  std::optional<std::string> reveal_item(const std::string&) override { return "no files in a replay"; }
  [[noreturn]] void exit(int status) override { std::exit(status); }

 private:
  std::function<void(std::string_view, const Json&)> sink_;
};

Json args_json(const std::vector<OscArg>& args) {
  Json out = Json::array();
  for (const auto& a : args) out.push_back(osc_arg_to_json(a));
  return out;
}

// "i:3", "f:0.5", "s:text", "T", "F": one argument of a scripted Resolume message.
std::optional<OscArg> feedback_arg(const std::string& token) {
  if (token == "T") return OscArg::Bool(true);
  if (token == "F") return OscArg::Bool(false);
  // "s:" passes this test and gives an empty string, while "i:" and "f:" go on to fail in the
  // number readers, which refuse empty text.
  if (token.size() < 2 || token[1] != ':') return std::nullopt;
  const std::string v = token.substr(2);
  switch (token[0]) {
    case 'i': {
      // The range test comes before the narrowing cast: "i:3000000000" is refused instead of
      // turning into another number.
      auto n = replay_integer(v);
      if (!n || *n < INT32_MIN || *n > INT32_MAX) return std::nullopt;
      return OscArg::Int(static_cast<int32_t>(*n));
    }
    case 'f': {
      auto n = replay_number(v);
      if (!n) return std::nullopt;
      return OscArg::Float(static_cast<float>(*n));
    }
    case 's': return OscArg::Str(v);
    default: return std::nullopt;
  }
}

// Inline JSON, or the path of a file holding it.
std::variant<Json, std::string> json_argument(const std::string& rest) {
  std::string text = rest;
  // Only the first character tells JSON from a path. The text is the whole rest of the line, so a
  // path may contain blanks, but a "#" comment after it would be taken as part of the path.
  if (!rest.empty() && rest.front() != '{' && rest.front() != '[') {
    std::ifstream in(rest, std::ios::binary);
    if (!in) return "cannot read " + rest;
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto j = parse_json(text);
  if (!j) return std::string("not JSON");
  return *j;
}

std::optional<std::string> missing(const char* what) { return std::string("missing ") + what; }

}  // namespace

// The shell is declared first because both drivers are built with its address; members are
// destroyed in reverse order, so it also outlives them.
struct Replay::Drivers {
  LineShell shell;
  EngineLtcCues ltc;
  EngineClockCues clock;
  CueSink sink;
  bool clock_force = true;  // the clock's first step is a jump, as after its start

  Drivers(std::function<void(std::string_view, const Json&)> events, CueSink s)
      : shell(std::move(events)), ltc(AppHandle(&shell), 1), clock(AppHandle(&shell)), sink(std::move(s)) {}
};

Replay::Replay(std::ostream& out, ReplayOptions options) : out_(out), options_(std::move(options)) {
  // The origin of virtual time: a script line at 1500 ms runs at start_ + 1500 ms.
  start_ = clock_.now();
  set_cue_clock(&clock_);
  set_resolume_feedback_clock(&clock_);
  auto events = [this](std::string_view event, const Json& payload) {
    Json line = Json::object();
    line["t"] = at_ms_;
    line["event"] = event;
    line["payload"] = payload;
    write(line.dump());
  };
  // Writes the message first and sends it second, so the output is the same with sending on or off
  // and also shows messages that send_osc refuses. The "to" field holds the message's own target
  // even when the options redirect it.
  auto sink = [this](const SchedMsg& m) {
    Json line = Json::object();
    line["t"] = at_ms_;
    line["to"] = m.host + ":" + std::to_string(m.port);
    line["address"] = m.address;
    line["args"] = args_json(m.args);
    write(line.dump());
    if (!options_.send) return;
    // Host and port are replaced together: options_.port has no effect unless a host is given.
    const std::string& host = options_.host ? *options_.host : m.host;
    const uint16_t port = options_.host ? options_.port : m.port;
    if (send_osc(host, port, m.address, m.args).ok()) ++queued_;
  };
  drivers_ = std::make_unique<Drivers>(events, sink);
  // Only the address is handed over and drivers_ owns the sink, so the destructor has to clear it
  // before drivers_ goes away.
  set_thread_cue_sink(&drivers_->sink);

  // Tells two cases apart: a setting that is not given yields the fallback, one that is given but
  // is no number yields nothing, which the verbs report as an error.
  auto number_setting = [](const ReplayLine& l, const char* key, double fallback) -> std::optional<double> {
    auto text = l.setting(key);
    if (!text) return fallback;
    return replay_number(*text);
  };

  verbs_["ltc"] = [this, number_setting](const ReplayLine& l) -> std::optional<std::string> {
    // Tested apart from the number, because the fallback of 0 below would otherwise hide a missing
    // position.
    if (!l.setting("pos")) return missing("pos=");
    LtcCueFrame f;
    auto pos = number_setting(l, "pos", 0), speed = number_setting(l, "speed", 1);
    if (!pos || !speed) return std::string("pos= and speed= take numbers");
    f.position = *pos;
    f.speed = *speed;
    // A fitted position counts only when the script gives one; without precise= the frame keeps
    // its defaults for both fields.
    if (auto p = l.setting("precise")) {
      auto e = replay_number(*p);
      if (!e) return std::string("precise= takes a number");
      f.fitted = *e;
      f.fitted_valid = true;
    }
    f.jump = l.has("jump");
    f.held = l.has("held");
    drivers_->ltc.frame(f, clock_.now());
    return std::nullopt;
  };
  verbs_["ltc-resync"] = [this](const ReplayLine&) -> std::optional<std::string> {
    drivers_->ltc.request_reset();
    return std::nullopt;
  };
  verbs_["ltc-stop"] = [this, number_setting](const ReplayLine& l) -> std::optional<std::string> {
    // Here a missing pos= and one that is no number end in the same error, so one text covers
    // both.
    auto pos = l.setting("pos") ? number_setting(l, "pos", 0) : std::nullopt;
    if (!pos) return missing("pos= (a number)");
    drivers_->ltc.park_at_stop(*pos);
    return std::nullopt;
  };
  verbs_["ltc-release"] = [this](const ReplayLine&) -> std::optional<std::string> {
    drivers_->ltc.release();
    return std::nullopt;
  };
  verbs_["ltc-timers"] = [this](const ReplayLine&) -> std::optional<std::string> {
    drivers_->ltc.follow_timers(clock_.now());
    return std::nullopt;
  };
  verbs_["clock"] = [this, number_setting](const ReplayLine& l) -> std::optional<std::string> {
    auto frame = l.setting("frame") ? replay_integer(*l.setting("frame")) : std::nullopt;
    // Negative frames must stop here: the cast below would turn -1 into 18446744073709551615.
    if (!frame || *frame < 0) return missing("frame= (a whole number, 0 or more)");
    // Without elapsed=, the elapsed value equals the frame: frame=120 steps with 120.0.
    auto elapsed = number_setting(l, "elapsed", static_cast<double>(*frame));
    if (!elapsed) return std::string("elapsed= takes a number");
    CLOCK_FRAMES.store(static_cast<uint64_t>(*frame));
    // The word can only raise the flag, so a jump still pending from clock-stop holds for a line
    // without it.
    if (l.has("jump")) drivers_->clock_force = true;
    drivers_->clock.cue_step(static_cast<uint64_t>(*frame), *elapsed, clock_.now(), drivers_->clock_force);
    return std::nullopt;
  };
  verbs_["clock-stop"] = [this](const ReplayLine&) -> std::optional<std::string> {
    drivers_->clock.stop_report();
    // The next "clock" line then counts as a jump, as the first one of the replay does.
    drivers_->clock_force = true;
    return std::nullopt;
  };
  verbs_["clock-scrub"] = [this](const ReplayLine& l) -> std::optional<std::string> {
    auto frame = l.setting("frame") ? replay_integer(*l.setting("frame")) : std::nullopt;
    if (!frame || *frame < 0) return missing("frame= (a whole number, 0 or more)");
    // scrub_step is given only the time, so the frame is put into the shared counter before the
    // call.
    CLOCK_FRAMES.store(static_cast<uint64_t>(*frame));
    drivers_->clock.scrub_step(clock_.now());
    return std::nullopt;
  };
  verbs_["clock-timers"] = [this](const ReplayLine&) -> std::optional<std::string> {
    drivers_->clock.follow_timer_step(clock_.now());
    return std::nullopt;
  };
  // As the backup loop does when this machine inherits targets: the follows re-seat their clips on the
  // next pass of either driver.
  verbs_["takeover"] = [](const ReplayLine& l) -> std::optional<std::string> {
    if (!l.tokens.empty()) return "takeover takes no tokens: " + l.tokens.front();
    note_backup_takeover();
    return std::nullopt;
  };
  verbs_["resolume"] = [](const ReplayLine& l) -> std::optional<std::string> {
    const auto words = l.words();
    if (words.empty() || words[0].empty() || words[0][0] != '/') return missing("OSC address");
    std::vector<OscArg> args;
    // Word 0 is the address, so arguments start at 1. words() leaves out tokens that contain "=",
    // so a text argument cannot carry that sign.
    for (size_t i = 1; i < words.size(); ++i) {
      auto a = feedback_arg(words[i]);
      if (!a) return "not an argument (i:N, f:X, s:TEXT, T, F): " + words[i];
      args.push_back(*a);
    }
    // Through the datagram decoder, as the listener hands Resolume's packets over.
    const auto bytes = encode_osc_message(words[0], args);
    auto packet = decode_osc_packet(bytes.data(), bytes.size());
    if (!packet) return std::string("message does not decode");
    track_resolume_feedback(*packet);
    return std::nullopt;
  };
  // install and patch: the document, then one line with the command's answer or its failure text.
  auto document_verb = [this](const char* key, std::function<std::variant<uint64_t, std::string>(const Json&)> apply) {
    return [this, key, apply](const ReplayLine& l) -> std::optional<std::string> {
      // A document that cannot be read or parsed is a script error and stops the run. A document
      // that is refused later only writes an "error" line, and the script goes on, so a script can
      // cover refusals too.
      auto doc = json_argument(l.rest);
      if (auto* e = std::get_if<std::string>(&doc)) return *e;
      Json line = Json::object();
      line["t"] = at_ms_;
      // Failures come in two forms: the readers throw ArgError, while the install or patch itself
      // may answer with a text. Both end in the same "error" field.
      try {
        auto result = apply(std::get<Json>(doc));
        if (auto* n = std::get_if<uint64_t>(&result))
          line[key] = *n;
        else
          line["error"] = std::get<std::string>(result);
      } catch (const ArgError& e) {
        line["error"] = e.what();
      }
      write(line.dump());
      return std::nullopt;
    };
  };
  // The lambda names its return type so that the answer of install_schedule fits the variant
  // shared with patch.
  verbs_["install"] = document_verb("install", [](const Json& doc) -> std::variant<uint64_t, std::string> {
    return install_schedule(read_schedule(doc));
  });
  verbs_["patch"] = document_verb("patch", [](const Json& doc) { return apply_schedule_patch(read_sched_patch(doc)); });
  verbs_["clear"] = [](const ReplayLine&) -> std::optional<std::string> {
    clear_installed_schedule();
    return std::nullopt;
  };
  verbs_["prefire"] = [](const ReplayLine& l) -> std::optional<std::string> {
    // Marks are stamped with the cue clock, so they age in virtual time: one set at 500 ms still
    // counts at 1499 and no longer at 1500.
    sched_prefire(l.words());
    return std::nullopt;
  };
}

Replay::~Replay() {
  // Runs before the members are destroyed, so neither the thread's sink nor the two clock hooks
  // are left pointing into a dead object.
  set_thread_cue_sink(nullptr);
  set_cue_clock(nullptr);
  set_resolume_feedback_clock(nullptr);
}

void Replay::add_verb(const std::string& name, Verb verb) { verbs_[name] = std::move(verb); }

void Replay::write(const std::string& json_line) { out_ << json_line << '\n'; }

std::optional<std::string> Replay::run_line(const ReplayLine& line) {
  // Equal times are allowed, so several verbs can act at the same instant.
  if (line.at_ms < at_ms_) return "time goes back: " + std::to_string(line.at_ms) + " after " + std::to_string(at_ms_);
  auto verb = verbs_.find(line.verb);
  if (verb == verbs_.end()) return "unknown verb: " + line.verb;
  // Set only once the verb is known, so a refused line leaves the time alone, and before the verb
  // runs, because the output lines read at_ms_ for their "t".
  at_ms_ = line.at_ms;
  clock_.sleep_until(start_ + std::chrono::milliseconds(line.at_ms));
  return verb->second(line);
}

std::optional<std::string> Replay::run(std::istream& script) {
  std::string text;
  size_t number = 0;
  while (std::getline(script, text)) {
    // Blank and comment lines count too, so the number in an error matches the script as an editor
    // shows it.
    ++number;
    ReplayRead read = read_replay_line(text, number);
    std::optional<std::string> error;
    // A blank line holds neither alternative, leaves the error empty and is passed over.
    if (auto* e = std::get_if<std::string>(&read))
      error = *e;
    else if (auto* l = std::get_if<ReplayLine>(&read))
      error = run_line(*l);
    if (error) return "line " + std::to_string(number) + ": " + *error;
  }
  out_.flush();
  return std::nullopt;
}

}  // namespace ksrn
