#pragma once
// The "midi-in" thread: keeps one input connection per wanted MIDI source, rescanning every 1.5 s while
// MIDI input is on (3 s while only TouchOSC listening is), so sources plugged in later are picked up.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "osc/thread_spawner.h"
#include "platform/midi_backend.h"
#include "util/thread_name.h"

namespace ksrn {

// Source-name rule: the tempo sibling's ports ("pulsdrift") and the pad-light sibling's feedback port are
// never connected; with only TouchOSC listening on, only TouchOSC ports are wanted.
bool is_wanted_midi_source(const std::string& name, bool midi_enabled, bool touchosc_listen);

// The connection table the thread owns, in connection order.
struct MidiInputConnections {
  struct Entry {
    std::string name;
    std::unique_ptr<MidiInConnection> conn;
  };
  std::vector<Entry> entries;
};

// One pass of the loop (connect, disconnect, publish the open names); answers how long to sleep.
std::chrono::milliseconds midi_input_pass(MidiInputConnections& table);

// Body of "midi-in": passes forever.
void midi_input_loop();

// Starts "midi-in" unless it was started before; a thread that cannot start is reported on standard error
// and left for a later call to try again. True when this call started it.
bool start_midi_input(const ThreadSpawner& spawn = spawn_named);

// Names of the sources connected at the end of the latest pass.
std::vector<std::string> open_midi_sources();

}  // namespace ksrn
