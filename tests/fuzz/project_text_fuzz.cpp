// Any text as a project file or an autosaved project: the string scanner of the load, the placeholder
// operations and the ProjectDoc reader.
#include <cstdint>
#include <string_view>

#include "project/audio_refs.h"
#include "project/project_doc.h"
#include "project/project_load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ksrn::SharedAudioStore store;
  (void)ksrn::adopt_scanned_project(ksrn::scan_project_text(text), store);
  (void)ksrn::rename_audio_refs(text, {{"a1", "a2"}, {"t1", "a3"}});
  (void)ksrn::list_audio_refs(text);
  (void)ksrn::parse_project_doc(text);
  return 0;
}
