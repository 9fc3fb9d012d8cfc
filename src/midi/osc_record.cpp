/*
 * Sorts incoming OSC into triggers, connection states and parameter changes and emits the ones
 * worth recording. record unpacks bundles and record_message classifies each message, drops echoes
 * of our own sends and either emits a report or, for a parameter without recent MIDI, holds it.
 * release_held_params, called after MIDI activity, emits the held reports that are still young
 * enough. The last sightings and the held reports each have their own mutex, and neither is locked
 * while a report is emitted.
 */
#include "midi/osc_record.h"

#include <cmath>

#include "midi/midi_input.h"
#include "midi/timecode_stamp.h"
#include "osc/listener.h"
#include "osc/listener_flags.h"
#include "osc/resolume_feedback.h"
#include "osc/sent_osc.h"
#include "util/text.h"

namespace ksrn {

namespace {

constexpr auto kTriggerEchoWindow = std::chrono::milliseconds(800);
constexpr double kParamEchoTolerance = 0.0015;
constexpr auto kHoldWindow = std::chrono::milliseconds(150);
constexpr size_t kMaxHeld = 600;
constexpr auto kSeenWindow = std::chrono::milliseconds(5000);
constexpr size_t kSeenPruneAbove = 6000;
constexpr auto kOwnWindow = std::chrono::milliseconds(3000);
constexpr size_t kMaxOwn = 24;
constexpr int kMaxDepth = 8;

uint64_t whole_ms(MonoTime from, MonoTime to) {
  // A start later than the end counts as 0; the negative difference would otherwise turn into a
  // huge unsigned number.
  if (from >= to) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// An instant at most `window` before now, or later than now.
bool within(MonoTime at, MonoTime now, std::chrono::milliseconds window) { return at > now || now - at <= window; }

bool ends_with_any(std::string_view s, std::initializer_list<std::string_view> suffixes) {
  for (auto x : suffixes)
    if (s.ends_with(x)) return true;
  return false;
}

// Whether SENT_OSC holds our own send of this address in the echo window (and, for parameters, a value
// within the tolerance).
bool is_echo(const std::string& address, std::optional<double> n, MonoTime now) {
  const std::string l = ascii_lower(address);
  bool echo = false;
  // The return inside leaves only this callback, so the result travels out through echo. The
  // ring's addresses are compared with the lower-cased form.
  visit_sent_osc([&](const std::deque<SentOscRecord>& ring) {
    for (const auto& r : ring) {
      if (r.address != l || !within(r.at, now, kTriggerEchoWindow)) continue;
      // With a value given, a send that had no number is no echo. After sending 0.5, an incoming
      // 0.501 is ours and 0.502 is not. Triggers pass no value and match on address and time
      // alone.
      if (n && !(r.first_number && std::fabs(*r.first_number - *n) <= kParamEchoTolerance)) continue;
      echo = true;
      return;
    }
  });
  return echo;
}

}  // namespace

bool is_trigger_address(std::string_view l) {
  if (l.size() <= 12 || !l.starts_with("/composition/")) return false;
  return ends_with_any(l, {"/connect", "/clear", "/tempotap", "/resync", "/connectnextcolumn", "/connectprevcolumn",
                           "/disconnectall", "/disconnectlayers", "/connectnextclip", "/connectprevclip", "/tempoinc",
                           "/tempodec", "/tempopush", "/tempopull", "/tempodividetwo", "/tempomultiplytwo"}) ||
         l.find("/cuepoints/jumpparams/jump") != std::string_view::npos;
}

Json rec_osc_json(const RecOscEvent& e) {
  Json own = Json::array();
  for (const auto& [addr, ms] : e.own) own.push_back(Json::array({addr, ms}));
  Json j = Json::object();
  j["address"] = e.address;
  j["from"] = e.from;
  j["frame"] = e.tc.frame;
  j["folder"] = e.tc.folder ? Json(*e.tc.folder) : Json(nullptr);
  j["running"] = e.tc.running;
  j["src"] = e.tc.src;
  j["param"] = e.kind == "param";
  j["value"] = e.value ? json_f64(*e.value) : Json(nullptr);
  j["kind"] = e.kind;
  j["vtype"] = e.vtype;
  j["prev_ms"] = e.prev_ms ? Json(*e.prev_ms) : Json(nullptr);
  j["age_ms"] = e.age_ms;
  j["pos"] = json_f64(e.tc.pos);
  j["t_ms"] = json_f64(e.t_ms);
  j["own"] = std::move(own);
  return j;
}

void OscRecorder::record(const OscPacket& packet, const std::string& from, int depth) {
  // A message inside eight nested bundles arrives at depth 8 and is handled; one level deeper it
  // is dropped, which bounds the recursion.
  if (depth > kMaxDepth) return;
  if (const auto* bundle = std::get_if<OscBundle>(&packet)) {
    for (const auto& element : bundle->elements) record(element, from, depth + 1);
    return;
  }
  record_message(std::get<OscMessage>(packet), from);
}

RecOscEvent OscRecorder::build(const OscMessage& msg, const std::string& from, std::string kind,
                               std::optional<double> value, std::string vtype, std::optional<uint64_t> prev_ms) {
  RecOscEvent e;
  e.address = msg.address;
  e.from = from;
  // Timecode and time are taken when the message arrives. A report that is held keeps them, and
  // release_held_params adds only its age.
  e.tc = d_.snapshot();
  e.t_ms = d_.ms_since_start(d_.clock.now());
  e.kind = std::move(kind);
  e.value = value;
  e.vtype = std::move(vtype);
  e.prev_ms = prev_ms;
  return e;
}

void OscRecorder::record_message(const OscMessage& msg, const std::string& from) {
  const std::string l = ascii_lower(msg.address);
  const OscValue* first = msg.args.empty() ? nullptr : &msg.args.front();
  std::optional<double> n;
  // Booleans carry their value in the type tag, so 'T' becomes 1 and 'F' becomes 0. Without an
  // argument n stays empty.
  if (first) n = first->is_bool() ? std::optional<double>(first->tag == 'T' ? 1 : 0) : first->number();

  if (is_trigger_address(l)) {
    // Only an explicit 0 is a release; a trigger without arguments counts as a press.
    const bool release = n && *n == 0;  // NaN is not 0: it presses
    // Releases go through the same test, so one that comes back within the window after our own
    // send is dropped too.
    if (is_echo(msg.address, std::nullopt, d_.clock.now())) return;
    RecOscEvent e = build(msg, from, release ? "release" : "trigger", n, "int", std::nullopt);
    if (!release) e.own = own_triggers(d_.clock.now());
    d_.emit(rec_osc_json(e));
    return;
  }
  // This has to come before the suffix filter below, which would discard addresses ending in
  // "/connected". States are reported without an echo test.
  if (const auto v = is_connected_feedback(msg.address, msg.args)) {
    d_.emit(rec_osc_json(build(msg, from, "state", v, "int", std::nullopt)));
    return;
  }
  if (l.size() < 13 || !l.starts_with("/composition/")) return;
  if (ends_with_any(l, {"/connect", "/connected", "/position", "/select", "/selected", "/name"})) return;
  if (l.find("/transport/") != std::string::npos) return;
  if (!first) return;
  std::string vtype;
  // Only numbers and booleans are reported as parameters; other types, and floats that are NaN or
  // infinite, end here without being noted as seen.
  switch (first->tag) {
    case 'i': case 'h': vtype = "int"; break;
    case 'f': case 'd':
      if (!std::isfinite(first->f)) return;
      vtype = "float";
      break;
    case 'T': case 'F': vtype = "bool"; break;
    default: return;
  }
  // Echoes refresh the sighting too: the next real change still sees how recently the address moved.
  const auto prev_ms = note_rec_seen(msg.address);
  if (is_echo(msg.address, n, d_.clock.now())) return;
  RecOscEvent e = build(msg, from, "param", n, vtype, prev_ms);
  // Recent MIDI already ties the change to the user. Otherwise it waits, since the OSC may have
  // overtaken the MIDI message that belongs to it.
  if (d_.midi_seen_recently()) {
    d_.emit(rec_osc_json(e));
  } else {
    hold(std::move(e));
  }
}

std::optional<uint64_t> OscRecorder::note_rec_seen(const std::string& address) {
  const MonoTime now = d_.clock.now();
  std::lock_guard lock(seen_mu_);
  // Pruning loses nothing: an entry 5 s old or older would give no prev_ms below. Entries dated
  // later than now are kept.
  if (seen_.size() > kSeenPruneAbove)
    std::erase_if(seen_, [&](const auto& kv) { return kv.second <= now && now - kv.second >= kSeenWindow; });
  std::optional<uint64_t> prev;
  if (auto it = seen_.find(address); it != seen_.end()) {
    const uint64_t ms = whole_ms(it->second, now);
    // This limit has to agree with kSeenWindow. Two sightings 1200 ms apart give 1200, while 5000
    // ms apart gives none.
    if (ms < 5000) prev = ms;
  }
  // Stored after the lookup, or the answer would always be 0. The key is the address as received,
  // so spellings that differ in case keep separate times.
  seen_[address] = now;
  return prev;
}

void OscRecorder::hold(RecOscEvent report) {
  const MonoTime now = d_.clock.now();
  std::lock_guard lock(pending_mu_);
  while (!pending_.empty() && !within(pending_.front().first, now, kHoldWindow)) pending_.pop_front();
  // Expired reports at the front are gone by now; if the queue is still full, the new report is
  // dropped and the older ones stay.
  if (pending_.size() >= kMaxHeld) return;
  pending_.emplace_back(now, std::move(report));
}

void OscRecorder::release_held_params() {
  // With recording off the queue is left as it is; its reports age out and are discarded by a
  // later call or by hold.
  if (!d_.recording()) return;
  std::deque<std::pair<MonoTime, RecOscEvent>> taken;
  {
    std::lock_guard lock(pending_mu_);
    // Taking the whole queue in one swap frees the lock before the reports are emitted, so
    // listeners can go on holding new ones meanwhile.
    taken.swap(pending_);
  }
  const MonoTime now = d_.clock.now();
  for (auto& [at, e] : taken) {
    if (!within(at, now, kHoldWindow)) continue;
    // A change held 120 ms before the MIDI message goes out with age_ms 120; one held 151 ms
    // before was skipped above.
    e.age_ms = whole_ms(at, now);
    // Without an emitter the rest of the taken reports are dropped, as they are no longer in the
    // queue.
    if (!d_.emit(rec_osc_json(e))) return;
  }
}

std::vector<std::pair<std::string, uint64_t>> OscRecorder::own_triggers(MonoTime now) {
  std::vector<std::pair<std::string, uint64_t>> own;
  visit_sent_osc([&](const std::deque<SentOscRecord>& ring) {
    // Walks from the newest send back, so the search can stop at the first one that is too old;
    // this relies on the ring being in time order. It also means an address sent 400 ms and 900 ms
    // ago is listed once, with 400.
    for (auto it = ring.rbegin(); it != ring.rend() && own.size() < kMaxOwn; ++it) {
      if (!within(it->at, now, kOwnWindow)) break;
      if (!is_trigger_address(it->address)) continue;
      const bool listed = std::any_of(own.begin(), own.end(), [&](const auto& p) { return p.first == it->address; });
      if (!listed) own.emplace_back(it->address, whole_ms(it->at, now));
    }
  });
  return own;
}

OscRecorder& osc_recorder() {
  // Built once, on the first call. The callbacks look up the flag, the timecode and the emitter
  // each time they run, so an emitter set later is picked up.
  static OscRecorder recorder(OscRecorder::Deps{
      midi_clock(),
      [] { return LISTENER_FLAGS.record.load(); },
      [] { return midi_seen_recently(); },
      [] { return timecode_snapshot(midi_clock()); },
      [](MonoTime now) { return ms_since_start(now); },
      [](const Json& payload) {
        const auto app = rec_osc_emitter().get();
        if (!app) return false;
        app->emit("rec-osc", payload);
        return true;
      },
  });
  return recorder;
}

void release_held_params() { osc_recorder().release_held_params(); }

void install_osc_record_mode() {
  // The consumer captures nothing and reaches the recorder through osc_recorder, so installing it
  // again changes nothing.
  set_osc_record_consumer([](const OscPacket& packet, const std::string& from) { osc_recorder().record(packet, from); });
}

}  // namespace ksrn
