/*
 * Takes raw MIDI bytes from ports and sibling links and reports them to the front end with the
 * timecode of their arrival. Port messages pass the name filter first, while the links call the
 * handler directly. The switches, the app handle, the clock and the last arrival time are
 * process-wide state that several threads may touch.
 */
#include "midi/midi_input.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "midi/midi_event.h"
#include "midi/midi_message.h"
#include "midi/osc_record.h"
#include "midi/pad_link_flag.h"
#include "midi/timecode_stamp.h"
#include "timecode/clock.h"
#include "timecode/snapshot.h"
#include "util/set_once.h"

namespace ksrn {

std::atomic<bool> MIDI_ENABLED{false};
std::atomic<bool> TOUCHOSC_LISTEN{false};
std::atomic<bool> PAD_LINK_UP{false};

namespace {

SetOnce<AppHandle> MIDI_APP_HANDLE;
// Null stands for the system clock. The pointer is not owned, so an installed clock must outlive
// its use.
std::atomic<Clock*> MIDI_CLOCK{nullptr};

// When the last channel message was handled.
struct LastMidi {
  std::mutex mu;
  std::optional<MonoTime> at;
};
LastMidi& last_midi() {
  static LastMidi value;
  return value;
}

}  // namespace

Clock& midi_clock() {
  Clock* c = MIDI_CLOCK.load();
  return c ? *c : system_clock();
}

void set_midi_clock(Clock& clock) { MIDI_CLOCK.store(&clock); }

void set_midi_app_handle(AppHandle handle) { MIDI_APP_HANDLE.set(handle); }

bool midi_seen_recently() {
  std::optional<MonoTime> at;
  {
    std::lock_guard lock(last_midi().mu);
    at = last_midi().at;
  }
  if (!at) return false;
  const MonoTime now = midi_clock().now();
  // An arrival stamp ahead of the clock counts as recent; this test also comes first so the
  // subtraction is only reached for past instants.
  return *at > now || now - *at <= milliseconds(500);
}

void handle_midi_message(std::string_view port, std::span<const uint8_t> bytes, std::optional<PressPosition> position,
                         std::optional<std::string> link, std::optional<Json> pad, std::optional<MonoTime> received) {
  const auto msg = decode_midi_message(bytes);
  if (!msg) return;
  const MonoTime now = midi_clock().now();
  const MonoTime at = received.value_or(now);
  {
    std::lock_guard lock(last_midi().mu);
    // Noted before the handle is checked, so activity registers even when nothing can be emitted
    // yet.
    last_midi().at = at;
  }
  TimecodeSnapshot tc = timecode_snapshot(midi_clock());
  // The order matters: the snapshot goes back to the arrival first, so that a sibling's position
  // is compared with where the timecode stood then. Handled 0.2 s late at 25 fps, position 500
  // becomes 495 before the comparison.
  move_to_arrival(tc, seconds_since(at, now));
  if (position) apply_press_position(tc, *position);

  const auto app = MIDI_APP_HANDLE.get();
  if (app && *app) {
    // A TouchOSC message goes out twice while listening is on, first under its own event and then
    // as "midi-in" like the rest.
    if (TOUCHOSC_LISTEN.load() && is_touchosc_port(port)) app->emit("touchosc-midi", touchosc_midi_payload(*msg, port));
    app->emit("midi-in", midi_in_payload(*msg, port, tc, ms_since_start(at), link, pad));
  }
  release_held_params();
}

void filter_midi_source(std::string_view port, std::span<const uint8_t> bytes, std::optional<MonoTime> received) {
  const std::string n = norm_midi_port_name(port);
  // While the link is up the sibling's presses arrive as datagrams, so taking its port as well
  // would report them twice.
  if (n.starts_with("vantorel midi pad") && (n.starts_with("vantorel midi pad fb") || PAD_LINK_UP.load())) return;
  handle_midi_message(port, bytes, std::nullopt, std::nullopt, std::nullopt, received);
}

}  // namespace ksrn
