#pragma once
// Resolume's active MIDI shortcut preset: which MIDI message (kind, channel, number) of which input device
// drives which Resolume parameter, and which MIDI inputs Resolume listens to.
//
// Files, per Resolume folder ("Resolume Arena" / "Resolume Avenue" under a Documents folder):
//   Shortcuts/activePresets.xml   <ShortcutPresetManager MidiShortcutPreset="name" .../>
//   Shortcuts/MIDI/<name>.xml     <Shortcut paramNodeName inputDeviceName behaviour> holding
//                                 <ShortcutPath name="InputPath" path="/..."/>, <Subtarget optionIndex numChoices/>
//                                 and <RawInputMessage key="N"/>: N's low byte is the MIDI status, the next
//                                 byte the note or controller number.
//   Preferences/midi.xml          <inputDevices><device name=.../></inputDevices>,
//                                 <controlSurfaces><device port=.../></controlSurfaces>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace ksrn {

struct ResolumeShortcut {
  std::string device;
  std::string kind;  // "note", "cc", "pc", "pb", "other"
  uint8_t ch = 1;
  uint8_t num = 0;
  std::string path;
  std::string node;
  uint32_t behaviour = 0;
  int32_t option = -1;
  int32_t choices = 0;
};

struct ResolumeMidiMap {
  std::string app;
  std::string preset;
  std::string file;
  uint64_t modified = 0;
  std::vector<ResolumeShortcut> entries;
  std::optional<std::string> error;
  std::vector<std::string> inputs;
};

// A file's state for change detection: absent when its status cannot be read.
struct FileStampValue {
  int64_t sec = 0;
  int64_t nsec = 0;
  uint64_t size = 0;
  bool operator==(const FileStampValue&) const = default;
};
using FileStamp = std::optional<FileStampValue>;

// Candidate Resolume folders: KSRN_RESOLUME_DIR alone when set and not blank; else Arena then Avenue under
// the Documents folders of HOME, USERPROFILE (and its OneDrive) and OneDrive, each listed once.
std::vector<std::string> resolume_dirs();

// Stamps of every folder's activePresets.xml and midi.xml, then of the preset file when given.
std::vector<FileStamp> midi_map_stamps(const std::string& preset_file);

// The shortcuts of a preset file's text, in file order.
std::vector<ResolumeShortcut> parse_midi_shortcuts(std::string_view text);

// The active preset's name from activePresets.xml; nullopt when none is named (or only blanks).
std::optional<std::string> active_midi_preset(std::string_view active_presets_xml);

// Input device names, then control-surface ports, trimmed, without empties or duplicates.
std::vector<std::string> parse_midi_inputs(std::string_view midi_xml);

// Reads the first folder with a readable preset; never fails (problems land in `error`).
ResolumeMidiMap read_resolume_midi_map();

// The map, cached until a stamp of its files changes; a map with an error is never cached.
ResolumeMidiMap resolume_midi_map_task();

Json midi_map_json(const ResolumeMidiMap& map);

}  // namespace ksrn
