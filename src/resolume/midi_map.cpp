/*
 * Finds the MIDI shortcut preset that is active in Resolume and turns it into a list of shortcuts,
 * together with the names of the MIDI inputs. For each candidate folder, activePresets.xml names
 * the preset, the file of that name under Shortcuts/MIDI holds the shortcuts, and
 * Preferences/midi.xml lists the inputs; the first folder whose preset can be read wins.
 * resolume_midi_map_task puts a cache in front of this reading and compares file stamps to tell
 * whether it still holds. That cache is the only state shared between calls, and its mutex guards
 * it.
 */
#include "resolume/midi_map.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "resolume/xml_scan.h"
#include "util/file_read.h"
#include "util/text.h"
#include "util/utf8.h"

namespace ksrn {

namespace {

// Real presets are a few hundred KiB; anything past this is treated as unreadable.
constexpr size_t kMaxResolumeFileBytes = 16u << 20;

// A variable that is not valid UTF-8 is treated like one that is not set.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}


// Decimal with an optional sign (a "-" only when allowed), digits only, no overflow.
std::optional<int64_t> read_i64(std::string_view s) {
  s = trim_ascii(s);
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // Keeps the next step from wrapping: v is at most 922337203685477580 here, so ten times that
    // plus 9 still fits in 64 unsigned bits. The check after the step then applies the real limit
    // of 2^63.
    if (v > (uint64_t(1) << 63) / 10) return std::nullopt;
    v = v * 10 + uint64_t(c - '0');
    if (v > (uint64_t(1) << 63)) return std::nullopt;
  }
  // 2^63 itself is allowed only with a minus: "-9223372036854775808" is the smallest int64_t,
  // while the same digits without the sign are refused.
  if (!neg && v > uint64_t(INT64_MAX)) return std::nullopt;
  // The negation is done unsigned, because 2^63 has no positive int64_t to negate.
  return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

std::optional<uint64_t> read_u64(std::string_view s) {
  s = trim_ascii(s);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = uint64_t(c - '0');
    // Tests v * 10 + d against the maximum without computing it, so the largest value is accepted
    // and the one after it refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Takes the pointer that xml_attr gives, so a missing attribute, a malformed number and one out of
// range all end as nullopt and the caller's default applies.
std::optional<int32_t> read_i32(const std::string* s) {
  if (!s) return std::nullopt;
  const auto v = read_i64(*s);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*v);
}

std::string attr_or_empty(const XmlAttrs& attrs, std::string_view name) {
  const std::string* v = xml_attr(attrs, name);
  return v ? *v : std::string();
}

FileStamp stamp_of(const std::string& path) {
  struct stat st {};
  // A NUL in the path would end the C string early, and stat would describe some other file. A
  // missing file gives nullopt, which compares like any other stamp, so a file that appears later
  // counts as a change.
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStampValue{st.st_mtim.tv_sec, st.st_mtim.tv_nsec, static_cast<uint64_t>(st.st_size)};
}

// A Resolume file as UTF-8 text; `error` gets the system's description (or why it was refused).
bool read_resolume_text(const std::string& path, std::string& text, std::string& error) {
  FileRead r = read_regular_file(path, kMaxResolumeFileBytes);
  if (!r.ok) {
    error = r.error;
    return false;
  }
  if (r.data.size() > kMaxResolumeFileBytes) {
    error = "file is larger than 16 MiB";
    return false;
  }
  if (!is_valid_utf8(r.data)) {
    error = "stream did not contain valid UTF-8";
    return false;
  }
  text = std::move(r.data);
  return true;
}

// The result starts with the opening marker and ends just before the closing one:
// "<inputDevices>X</inputDevices>" gives "<inputDevices>X". Both are searched from the start of
// the text; if one is missing or they come in the wrong order, the result is empty.
std::string_view between(std::string_view text, std::string_view open, std::string_view close) {
  const size_t a = text.find(open), b = text.find(close);
  if (a == std::string_view::npos || b == std::string_view::npos || a >= b) return {};
  return text.substr(a, b - a);
}

const char* kind_of(uint64_t key) {
  // Takes the three bits above the channel of a MIDI status byte: 0x80 and 0x90 give 0 and 1
  // (note), 0xB0 gives 3, 0xC0 gives 4 and 0xE0 gives 6.
  switch ((key >> 4) & 7) {
    case 0: case 1: return "note";
    case 3: return "cc";
    case 4: return "pc";
    case 6: return "pb";
    default: return "other";
  }
}

}  // namespace

std::vector<std::string> resolume_dirs() {
  // The override replaces the whole search list; a blank one is ignored.
  if (auto dir = env_text("KSRN_RESOLUME_DIR"); dir && !trim_space(*dir).empty()) return {*dir};
  std::vector<std::string> docs;
  if (auto home = env_text("HOME")) docs.push_back(join_path(*home, "Documents"));
  if (auto profile = env_text("USERPROFILE")) {
    docs.push_back(join_path(*profile, "Documents"));
    docs.push_back(join_path(join_path(*profile, "OneDrive"), "Documents"));
  }
  if (auto onedrive = env_text("OneDrive")) docs.push_back(join_path(*onedrive, "Documents"));
  std::vector<std::string> out;
  // The order is a preference, since the reader stops at the first folder that works: every Arena
  // folder comes before any Avenue folder. Variables that lead to the same place add it once.
  for (const char* product : {"Resolume Arena", "Resolume Avenue"})
    for (const auto& d : docs) {
      std::string dir = join_path(d, product);
      if (std::find(out.begin(), out.end(), dir) == out.end()) out.push_back(std::move(dir));
    }
  return out;
}

// Two results are compared as whole lists, so the order and number of entries must depend on
// nothing but the folders and whether a preset file is given.
std::vector<FileStamp> midi_map_stamps(const std::string& preset_file) {
  std::vector<FileStamp> out;
  for (const auto& dir : resolume_dirs()) {
    out.push_back(stamp_of(join_path(join_path(dir, "Shortcuts"), "activePresets.xml")));
    out.push_back(stamp_of(join_path(join_path(dir, "Preferences"), "midi.xml")));
  }
  if (!preset_file.empty()) out.push_back(stamp_of(preset_file));
  return out;
}

std::optional<std::string> active_midi_preset(std::string_view xml) {
  const auto tags = find_xml_tags(xml, "ShortcutPresetManager");
  if (tags.empty()) return std::nullopt;
  const XmlAttrs attrs = parse_xml_attrs(tags.front());
  const std::string* v = xml_attr(attrs, "MidiShortcutPreset");
  // A blank name means that no preset is active. Any other name is returned untrimmed, as it
  // becomes part of a file name.
  if (!v || trim_space(*v).empty()) return std::nullopt;
  return *v;
}

std::vector<std::string> parse_midi_inputs(std::string_view xml) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;  // a file may name hundreds of thousands of devices
  const auto take = [&](std::string_view section, std::string_view attr) {
    for (auto tag : find_xml_tags(section, "device")) {
      const XmlAttrs attrs = parse_xml_attrs(tag);
      const std::string* v = xml_attr(attrs, attr);
      if (!v) continue;
      const std::string value(trim_ascii(*v));
      // Names are trimmed before the duplicate check, and the first appearance fixes the place in
      // the list: input devices first, then the ports of control surfaces.
      if (!value.empty() && seen.insert(value).second) out.push_back(value);
    }
  };
  take(between(xml, "<inputDevices", "</inputDevices>"), "name");
  take(between(xml, "<controlSurfaces", "</controlSurfaces>"), "port");
  return out;
}

std::vector<ResolumeShortcut> parse_midi_shortcuts(std::string_view text) {
  std::vector<ResolumeShortcut> out;
  // The space at the end of the opening marker keeps "<ShortcutPath" and "<ShortcutPresetManager"
  // from being taken for a shortcut.
  static constexpr std::string_view kOpen = "<Shortcut ", kClose = "</Shortcut>";
  size_t pos = 0;
  for (;;) {
    const size_t start = text.find(kOpen, pos);
    if (start == std::string_view::npos) break;
    const size_t close = text.find(kClose, start);
    // An element that is never closed runs to the end of the text.
    const size_t end = close == std::string_view::npos ? text.size() : close;
    const std::string_view element = text.substr(start, end - start);
    pos = std::max(end, start + kOpen.size());

    const size_t gt = element.find('>');
    const std::string_view start_tag = element.substr(kOpen.size(), (gt == std::string_view::npos ? element.size() : gt) - kOpen.size());
    const XmlAttrs attrs = parse_xml_attrs(start_tag);
    ResolumeShortcut s;
    s.node = attr_or_empty(attrs, "paramNodeName");
    s.device = attr_or_empty(attrs, "inputDeviceName");
    // Negative values become 0, and larger ones keep their low 32 bits. A missing or malformed
    // number leaves the default in place.
    if (const std::string* b = xml_attr(attrs, "behaviour"))
      if (const auto v = read_i64(*b)) s.behaviour = static_cast<uint32_t>(static_cast<uint64_t>(std::max<int64_t>(*v, 0)));
    for (auto tag : find_xml_tags(element, "ShortcutPath")) {
      const XmlAttrs pa = parse_xml_attrs(tag);
      const std::string* name = xml_attr(pa, "name");
      // Only the path named InputPath counts; if there are several, the last one wins.
      if (name && *name == "InputPath") s.path = attr_or_empty(pa, "path");
    }
    if (const auto subs = find_xml_tags(element, "Subtarget"); !subs.empty()) {
      const XmlAttrs sa = parse_xml_attrs(subs.front());
      // -1 stands for no option index, because 0 can be a real one.
      s.option = read_i32(xml_attr(sa, "optionIndex")).value_or(-1);
      s.choices = read_i32(xml_attr(sa, "numChoices")).value_or(0);
    }
    const auto raws = find_xml_tags(element, "RawInputMessage");
    if (raws.empty()) continue;
    const XmlAttrs ra = parse_xml_attrs(raws.front());
    const std::string* key_text = xml_attr(ra, "key");
    const auto key = key_text ? read_u64(*key_text) : std::nullopt;
    // A shortcut is kept only if its key is a number with the status bit 0x80 set and its path
    // starts with a slash; others are dropped without an error.
    if (!key || !(*key & 0x80) || !s.path.starts_with('/')) continue;
    s.kind = kind_of(*key);
    // The low byte of the key is the status and the next one the first data byte. Key 1968 is
    // 0x7B0: status 0xB0 is "cc" on channel 1, and the number is 7.
    s.ch = static_cast<uint8_t>((*key & 15) + 1);
    s.num = static_cast<uint8_t>((*key >> 8) & 127);
    out.push_back(std::move(s));
  }
  return out;
}

ResolumeMidiMap read_resolume_midi_map() {
  ResolumeMidiMap map;
  // Keeps the problem of the last folder that had one, and is reported only if no folder works. A
  // folder without a readable activePresets.xml sets nothing, so the result can have neither a
  // file nor an error.
  std::optional<std::string> error;
  for (const auto& dir : resolume_dirs()) {
    const std::string shortcuts = join_path(dir, "Shortcuts");
    std::string active, ignored;
    if (!read_resolume_text(join_path(shortcuts, "activePresets.xml"), active, ignored)) continue;
    const auto preset = active_midi_preset(active);
    if (!preset) {
      error = "no MIDI preset is active in Resolume";
      continue;
    }
    const std::string file = join_path(join_path(shortcuts, "MIDI"), *preset + ".xml");
    // The name comes from a file anyone can edit: it must not lead the read out of Shortcuts/MIDI.
    if (preset->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
      error = file + ": preset name contains a path separator or NUL";
      continue;
    }
    std::string text, why;
    if (!read_resolume_text(file, text, why)) {
      error = file + ": " + why;
      continue;
    }
    map.app = utf8_lossy(last_path_component(dir));
    map.preset = *preset;
    std::string midi_xml;
    // The input list is an extra: if midi.xml cannot be read, the map is still returned, with no
    // inputs.
    if (read_resolume_text(join_path(join_path(dir, "Preferences"), "midi.xml"), midi_xml, ignored))
      map.inputs = parse_midi_inputs(midi_xml);
    map.file = file;
    if (const auto st = stamp_of(file); st && st->sec > 0) map.modified = static_cast<uint64_t>(st->sec);
    map.entries = parse_midi_shortcuts(text);
    return map;
  }
  map.error = error;
  return map;
}

ResolumeMidiMap resolume_midi_map_task() {
  struct Cache {
    std::mutex mu;
    std::vector<FileStamp> stamps;
    std::optional<ResolumeMidiMap> map;
  };
  static Cache cache;
  {
    std::lock_guard lock(cache.mu);
    // The stamps are taken anew for the cached preset file and the files of every candidate
    // folder, so choosing another preset or editing this one ends the match.
    if (cache.map && !cache.map->error && midi_map_stamps(cache.map->file) == cache.stamps) return *cache.map;
  }
  // Read without the lock, so a slow disk does not hold up other callers. Two of them may then
  // read at the same time, and the last to finish fills the cache.
  ResolumeMidiMap map = read_resolume_midi_map();
  std::lock_guard lock(cache.mu);
  if (!map.error && !map.file.empty()) {
    cache.stamps = midi_map_stamps(map.file);
    cache.map = map;
  } else {
    // A failed or empty result is not kept, so the next call reads the files again.
    cache.stamps.clear();
    cache.map.reset();
  }
  return map;
}

Json midi_map_json(const ResolumeMidiMap& map) {
  Json entries = Json::array();
  for (const auto& s : map.entries) {
    Json e = Json::object();
    e["device"] = s.device;
    e["kind"] = s.kind;
    e["ch"] = s.ch;
    e["num"] = s.num;
    e["path"] = s.path;
    e["node"] = s.node;
    e["behaviour"] = s.behaviour;
    e["option"] = s.option;
    e["choices"] = s.choices;
    entries.push_back(std::move(e));
  }
  Json j = Json::object();
  j["app"] = map.app;
  j["preset"] = map.preset;
  j["file"] = map.file;
  j["modified"] = map.modified;
  j["entries"] = std::move(entries);
  // The member is there in either case, null when nothing went wrong.
  j["error"] = map.error ? Json(*map.error) : Json(nullptr);
  j["inputs"] = map.inputs;
  return j;
}

}  // namespace ksrn
