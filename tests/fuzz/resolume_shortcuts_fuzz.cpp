// The tolerant scanners over Resolume's shortcut files: preset, activePresets.xml and midi.xml.
#include <cstdint>
#include <string_view>

#include "resolume/midi_map.h"
#include "resolume/xml_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ksrn::parse_midi_shortcuts(text);
  ksrn::active_midi_preset(text);
  ksrn::parse_midi_inputs(text);
  ksrn::parse_xml_attrs(text);
  return 0;
}
