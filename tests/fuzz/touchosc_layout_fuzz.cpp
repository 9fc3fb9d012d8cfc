// The TouchOSC layout reader on arbitrary file contents: plain, compressed, truncated or hostile.
#include <cstdint>
#include <string_view>

#include "midi/touchosc_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A small output bound keeps each run fast; the bound's own path is what gets exercised.
  ksrn::decode_touchosc_bytes(std::string_view(reinterpret_cast<const char*>(data), size), 1u << 20);
  return 0;
}
