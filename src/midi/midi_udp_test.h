#pragma once
// The MIDI-over-UDP test input: datagrams to 127.0.0.1:<port> ("@" name NUL bytes, or bare bytes) are
// handled as if they came from a MIDI source. Set-up runs it on the thread "midi-udp-test" when
// KSRN_TEST_MIDI_UDP names a port.
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string_view>

#include "util/clock.h"

namespace ksrn {

// Binds 127.0.0.1:port and handles datagrams until a receive fails; returns at once when the bind fails.
void midi_udp_test_loop(uint16_t port);

// Hands every message of one test datagram to the source filter, stamped `received` when given.
void handle_midi_test_datagram(std::span<const uint8_t> data, std::optional<MonoTime> received = std::nullopt);

// Set-up's step: when KSRN_TEST_MIDI_UDP holds a port, starts "midi-udp-test" on it (detached). A bad
// value, or a thread that cannot start, leaves the program without the test input, silently.
void start_midi_test_input();

// A datagram's wall-clock receive stamp (the kernel's, read with SO_TIMESTAMPNS) as an instant of the MIDI
// clock: two presses sent together keep their microseconds apart even when the reading thread is held off the
// processor between its two reads. None when the wall clock has stepped since (an age below 0 or above 1 s).
std::optional<MonoTime> arrival_from_wall_stamp(const timespec& stamp);

// A decimal port with an optional leading "+" and nothing else, 0 to 65535; nullopt otherwise.
std::optional<uint16_t> parse_test_port(std::string_view text);

}  // namespace ksrn
