#pragma once
// OSC record mode: while it is on, incoming OSC becomes "rec-osc" reports stamped with the timecode, which
// the front end turns into cue clips. Three filters keep the reports meaningful:
//   - echoes: Resolume repeats what we sent; a trigger seen within 800 ms after we sent the same address
//     (a parameter: the same address and a value within 0.0015) is ours, not the user's;
//   - parameter noise: a parameter change counts only together with MIDI activity, a MIDI message at most
//     500 ms before it, or one at most 150 ms after it (the change is held that long);
//   - "own": a reported trigger lists our own trigger sends of the last 3 s, so the front end can tell a
//     user's press from a cue that fired.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "osc/osc_packet.h"
#include "timecode/snapshot.h"
#include "util/clock.h"
#include "util/json.h"

namespace ksrn {

// Lower-cased address, longer than 12 characters, under "/composition/", ending in one of Resolume's
// trigger actions ("/connect", "/clear", "/tempotap", ...) or holding "/cuepoints/jumpparams/jump".
bool is_trigger_address(std::string_view lower_address);

// The payload of "rec-osc".
struct RecOscEvent {
  std::string address;
  std::string from;
  TimecodeSnapshot tc;
  std::optional<double> value;
  std::string kind;   // "trigger", "release", "state", "param"
  std::string vtype;  // "int", "float", "bool"
  std::optional<uint64_t> prev_ms;
  uint64_t age_ms = 0;
  double t_ms = 0;
  std::vector<std::pair<std::string, uint64_t>> own;
};
Json rec_osc_json(const RecOscEvent& e);

class OscRecorder {
 public:
  struct Deps {
    Clock& clock;
    std::function<bool()> recording;                  // the record flag
    std::function<bool()> midi_seen_recently;
    std::function<TimecodeSnapshot()> snapshot;
    std::function<double(MonoTime)> ms_since_start;
    // Emits one report; false when no emitter is set yet (held reports are then dropped).
    std::function<bool(const Json&)> emit;
  };
  explicit OscRecorder(Deps deps) : d_(std::move(deps)) {}

  // One decoded packet from a listener (depth 0); bundles are walked 8 levels deep.
  void record(const OscPacket& packet, const std::string& from, int depth = 0);
  // After every handled MIDI message: emits the held parameter changes that are at most 150 ms old.
  void release_held_params();

 private:
  void record_message(const OscMessage& msg, const std::string& from);
  RecOscEvent build(const OscMessage& msg, const std::string& from, std::string kind, std::optional<double> value,
                    std::string vtype, std::optional<uint64_t> prev_ms);
  std::optional<uint64_t> note_rec_seen(const std::string& address);
  void hold(RecOscEvent report);
  std::vector<std::pair<std::string, uint64_t>> own_triggers(MonoTime now);

  Deps d_;
  std::mutex seen_mu_;
  std::map<std::string, MonoTime> seen_;  // REC_SEEN
  std::mutex pending_mu_;
  std::deque<std::pair<MonoTime, RecOscEvent>> pending_;  // REC_PENDING
};

// The process's record mode, fed by the OSC listeners and the MIDI handler.
OscRecorder& osc_recorder();
void release_held_params();

// Hands the listeners' packets to the record mode (idempotent).
void install_osc_record_mode();

}  // namespace ksrn
