/*
 * Keeps the open MIDI connections in step with the sources present and the two input switches. One
 * thread repeats a pass that lists the sources, drops unwanted connections, opens new ones and
 * publishes the names. Incoming packets bypass that loop: each connection's callback splits them
 * and passes the messages to the source filter.
 */
#include "midi/midi_in_loop.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "midi/midi_input.h"
#include "midi/midi_message.h"
#include "util/clock.h"
#include "util/text.h"
#include "util/thread_name.h"

namespace ksrn {

namespace {

std::atomic<bool> MIDI_STARTED{false};

// A locked copy of the names for other threads; the connection table itself has no lock and must
// stay with the loop's thread.
struct OpenSources {
  std::mutex mu;
  std::vector<std::string> names;
};
OpenSources& open_sources() {
  static OpenSources value;
  return value;
}

void publish_open(std::vector<std::string> names) {
  std::lock_guard lock(open_sources().mu);
  open_sources().names = std::move(names);
}

}  // namespace

bool is_wanted_midi_source(const std::string& name, bool midi_enabled, bool touchosc_listen) {
  // Both exclusions come before the switches, so turning MIDI input on cannot bring these ports
  // in.
  if (ascii_lower(name).find("pulsdrift") != std::string::npos) return false;
  if (norm_midi_port_name(name).starts_with("vantorel midi pad fb")) return false;
  if (midi_enabled) return true;
  return touchosc_listen && is_touchosc_port(name);
}

std::chrono::milliseconds midi_input_pass(MidiInputConnections& table) {
  const bool e = MIDI_ENABLED.load(), t = TOUCHOSC_LISTEN.load();
  // Clearing the table destroys the connections. The thread goes on at the slow pace, so switching
  // on again can take up to 3 s to show.
  if (!e && !t) {
    table.entries.clear();
    publish_open({});
    return std::chrono::milliseconds(3000);
  }
  std::vector<std::string> wanted;
  // A failed listing counts as no sources: the step below then drops the open connections, and a
  // later pass connects them again.
  for (auto& name : midi_backend().list_sources("Kestrune list").value_or(std::vector<std::string>{}))
    if (is_wanted_midi_source(name, e, t)) wanted.push_back(std::move(name));

  std::erase_if(table.entries, [&](const auto& entry) {
    return std::find(wanted.begin(), wanted.end(), entry.name) == wanted.end();
  });
  for (const auto& name : wanted) {
    // Connections are matched by name alone, so two sources of the same name share one entry and
    // only the first gets connected.
    const bool carried = std::any_of(table.entries.begin(), table.entries.end(),
                                     [&](const auto& entry) { return entry.name == name; });
    if (carried) continue;
    // The name is captured by value because the callback outlives this loop's variable.
    auto conn = midi_backend().connect_source(name, "Kestrune", "ksrn-midi-in", [name](std::span<const uint8_t> bytes) {
      for (const auto& msg : split_midi_packet(bytes)) filter_midi_source(name, msg);
    });
    // A failed connection leaves no entry, which makes the next pass try it again.
    if (conn) table.entries.push_back({name, std::move(conn)});
  }
  std::vector<std::string> names;
  for (const auto& entry : table.entries) names.push_back(entry.name);
  publish_open(std::move(names));
  return std::chrono::milliseconds(e ? 1500 : 3000);
}

void midi_input_loop() {
  MidiInputConnections table;
  for (;;) system_clock().sleep_for(midi_input_pass(table));
}

bool start_midi_input(const ThreadSpawner& spawn) {
  // Claimed before the spawn, so two callers at once cannot start two threads; the failure path
  // below gives the claim back.
  if (MIDI_STARTED.exchange(true)) return false;
  try {
    spawn("midi-in", midi_input_loop).detach();
    return true;
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "[midi-in] cannot start the MIDI input thread (%s)\n", e.what());
    MIDI_STARTED.store(false);
    return false;
  }
}

std::vector<std::string> open_midi_sources() {
  std::lock_guard lock(open_sources().mu);
  return open_sources().names;
}

}  // namespace ksrn
