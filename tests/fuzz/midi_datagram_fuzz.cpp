// Random datagrams on the MIDI test port.
#include <cstdint>
#include <span>

#include "midi/midi_udp_test.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ksrn::handle_midi_test_datagram(std::span<const uint8_t>(data, size));
  return 0;
}
