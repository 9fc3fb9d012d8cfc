/*
 * Reads a schedule or a schedule patch from JSON into the program's structs. Control runs top
 * down: read_schedule and read_sched_patch hand a table of keys to record, and a table entry calls
 * a value reader from sched_read or passes list an element reader, down to messages, targets and
 * keyframes. Failures leave as exceptions, so a caller gets a complete value or none. Value types
 * and integer ranges are checked here, but not how values fit together. A Schedule still has to go
 * through prepare_schedule before the cue engine evaluates it.
 */
#include "cues/schedule_reader.h"

#include <limits>

#include "osc/osc_arg.h"
#include "cues/record_reader.h"

namespace ksrn {

namespace sched_read {

std::string text(const Json& v) {
  if (!v.is_string()) invalid_type(v, "a string");
  return v.get<std::string>();
}

bool boolean(const Json& v) {
  if (!v.is_boolean()) invalid_type(v, "a boolean");
  return v.get<bool>();
}

// Unsigned values are tested first because is_number_integer is true for them as well, and a plain
// read as int64_t would wrap. So 9223372036854775807 is accepted, 9223372036854775808 is an
// invalid value, and a float such as 10.0 is an invalid type.
int64_t i64(const Json& v) {
  if (v.is_number_unsigned()) {
    const uint64_t n = v.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) invalid_value(v, "i64");
    return static_cast<int64_t>(n);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  invalid_type(v, "i64");
}

// A non-negative number can also be stored as signed, as in a Json built from C++ ints, so the
// signed branch accepts it after ruling out negatives: 7 passes either way, -1 is an invalid
// value.
uint64_t u64(const Json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) {
    if (v.get<int64_t>() < 0) invalid_value(v, "u64");
    return static_cast<uint64_t>(v.get<int64_t>());
  }
  invalid_type(v, "u64");
}

namespace {
// The range is checked on the 64-bit value before narrowing. For u16, 65535 passes, 65536 and -1
// are invalid values, and 9.5 is an invalid type. Unchecked, 65536 would narrow to port 0.
template <class T>
T small_unsigned(const Json& v, std::string_view expected) {
  if (!v.is_number_integer()) invalid_type(v, expected);  // is_number_integer covers unsigned too
  if (v.is_number_unsigned()) {
    const uint64_t n = v.get<uint64_t>();
    if (n > std::numeric_limits<T>::max()) invalid_value(v, expected);
    return static_cast<T>(n);
  }
  const int64_t n = v.get<int64_t>();
  if (n < 0 || static_cast<uint64_t>(n) > std::numeric_limits<T>::max()) invalid_value(v, expected);
  return static_cast<T>(n);
}
}  // namespace

uint32_t u32(const Json& v) { return small_unsigned<uint32_t>(v, "u32"); }
uint16_t u16(const Json& v) { return small_unsigned<uint16_t>(v, "u16"); }

// Takes integers as well as floats, so an fps of 25 and one of 29.97 both work.
double f64(const Json& v) {
  if (!v.is_number()) invalid_type(v, "f64");
  return v.get<double>();
}

std::vector<std::string> texts(const Json& v) { return list<std::string>(v, text); }

}  // namespace sched_read

namespace {

using namespace sched_read;

SchedMsg read_msg(const Json& v) {
  // An entry holds a JSON key, a flag and a setter. A key flagged false may be left out, and the
  // struct's own default then stands, here an empty args. The array size is written by hand: a row
  // too many fails to compile, but a size set too high adds a blank entry, so change both
  // together.
  static constexpr std::array<Field<SchedMsg>, 4> fields{{
      {"host", true, [](SchedMsg& r, const Json& j) { r.host = text(j); }},
      {"port", true, [](SchedMsg& r, const Json& j) { r.port = u16(j); }},
      {"address", true, [](SchedMsg& r, const Json& j) { r.address = text(j); }},
      {"args", false, [](SchedMsg& r, const Json& j) { r.args = list<OscArg>(j, read_osc_arg); }},
  }};
  return record(v, fields, "SchedMsg");
}

std::vector<SchedMsg> read_msgs(const Json& v) { return list<SchedMsg>(v, read_msg); }

Target read_target(const Json& v) {
  static constexpr std::array<Field<Target>, 2> fields{{
      {"host", true, [](Target& r, const Json& j) { r.host = text(j); }},
      {"port", true, [](Target& r, const Json& j) { r.port = u16(j); }},
  }};
  return record(v, fields, "Target");
}

std::vector<Target> read_targets(const Json& v) { return list<Target>(v, read_target); }

// A missing dur stays 1, since a clip fires at its frame and has no release to time; read_hold
// does demand it.
SchedClip read_clip(const Json& v) {
  static constexpr std::array<Field<SchedClip>, 6> fields{{
      {"id", true, [](SchedClip& r, const Json& j) { r.id = text(j); }},
      {"frame", true, [](SchedClip& r, const Json& j) { r.frame = i64(j); }},
      {"dur", false, [](SchedClip& r, const Json& j) { r.dur = i64(j); }},
      {"msgs", false, [](SchedClip& r, const Json& j) { r.msgs = read_msgs(j); }},
      {"strict", false, [](SchedClip& r, const Json& j) { r.strict = boolean(j); }},
      {"ord", false, [](SchedClip& r, const Json& j) { r.ord = i64(j); }},
  }};
  return record(v, fields, "SchedClip");
}

// dur is required because it places the release: frame 100 with dur 50 releases at frame 150. A
// missing down or up leaves that side without messages.
SchedHold read_hold(const Json& v) {
  static constexpr std::array<Field<SchedHold>, 7> fields{{
      {"id", true, [](SchedHold& r, const Json& j) { r.id = text(j); }},
      {"frame", true, [](SchedHold& r, const Json& j) { r.frame = i64(j); }},
      {"dur", true, [](SchedHold& r, const Json& j) { r.dur = i64(j); }},
      {"down", false, [](SchedHold& r, const Json& j) { r.down = read_msgs(j); }},
      {"up", false, [](SchedHold& r, const Json& j) { r.up = read_msgs(j); }},
      {"strict", false, [](SchedHold& r, const Json& j) { r.strict = boolean(j); }},
      {"ord", false, [](SchedHold& r, const Json& j) { r.ord = i64(j); }},
  }};
  return record(v, fields, "SchedHold");
}

// The order of keyframes isn't checked here; the sorted, finite list that SchedRamp describes
// belongs to an installed schedule.
Kf read_kf(const Json& v) {
  static constexpr std::array<Field<Kf>, 2> fields{{
      {"t", true, [](Kf& r, const Json& j) { r.t = f64(j); }},
      {"v", true, [](Kf& r, const Json& j) { r.v = f64(j); }},
  }};
  return record(v, fields, "Kf");
}

// The key "int" fills is_int, as int can't be a C++ member name. curve accepts whatever text
// comes: a value other than "speed", including the empty default, means the linear law. min and
// max aren't compared with each other.
SchedRamp read_ramp(const Json& v) {
  static constexpr std::array<Field<SchedRamp>, 13> fields{{
      {"id", true, [](SchedRamp& r, const Json& j) { r.id = text(j); }},
      {"frame", true, [](SchedRamp& r, const Json& j) { r.frame = i64(j); }},
      {"dur", true, [](SchedRamp& r, const Json& j) { r.dur = i64(j); }},
      {"address", true, [](SchedRamp& r, const Json& j) { r.address = text(j); }},
      {"targets", false, [](SchedRamp& r, const Json& j) { r.targets = read_targets(j); }},
      {"int", false, [](SchedRamp& r, const Json& j) { r.is_int = boolean(j); }},
      {"norm", false, [](SchedRamp& r, const Json& j) { r.norm = boolean(j); }},
      {"min", false, [](SchedRamp& r, const Json& j) { r.min = f64(j); }},
      {"max", false, [](SchedRamp& r, const Json& j) { r.max = f64(j); }},
      {"curve", false, [](SchedRamp& r, const Json& j) { r.curve = text(j); }},
      {"kf", false, [](SchedRamp& r, const Json& j) { r.kf = list<Kf>(j, read_kf); }},
      {"strict", false, [](SchedRamp& r, const Json& j) { r.strict = boolean(j); }},
      {"ord", false, [](SchedRamp& r, const Json& j) { r.ord = i64(j); }},
  }};
  return record(v, fields, "SchedRamp");
}

// layer and clip are required even when base is given and replaces them in the address, so a
// sender must still fill them in. mode is stored without comparing it to the known names. Left
// out, exact is true, while piano, gate and ignoreCol are false.
SchedFollow read_follow(const Json& v) {
  static constexpr std::array<Field<SchedFollow>, 18> fields{{
      {"id", true, [](SchedFollow& r, const Json& j) { r.id = text(j); }},
      {"frame", true, [](SchedFollow& r, const Json& j) { r.frame = i64(j); }},
      {"dur", true, [](SchedFollow& r, const Json& j) { r.dur = i64(j); }},
      {"layer", true, [](SchedFollow& r, const Json& j) { r.layer = u32(j); }},
      {"clip", true, [](SchedFollow& r, const Json& j) { r.clip = u32(j); }},
      {"targets", false, [](SchedFollow& r, const Json& j) { r.targets = read_targets(j); }},
      {"fps", false, [](SchedFollow& r, const Json& j) { r.fps = f64(j); }},
      {"secs", false, [](SchedFollow& r, const Json& j) { r.secs = f64(j); }},
      {"exact", false, [](SchedFollow& r, const Json& j) { r.exact = boolean(j); }},
      {"piano", false, [](SchedFollow& r, const Json& j) { r.piano = boolean(j); }},
      {"src", false, [](SchedFollow& r, const Json& j) { r.src = text(j); }},
      {"base", false, [](SchedFollow& r, const Json& j) { r.base = text(j); }},
      {"gate", false, [](SchedFollow& r, const Json& j) { r.gate = boolean(j); }},
      {"group", false, [](SchedFollow& r, const Json& j) { r.group = u32(j); }},
      {"ignoreCol", false, [](SchedFollow& r, const Json& j) { r.ignoreCol = boolean(j); }},
      {"cueDur", false, [](SchedFollow& r, const Json& j) { r.cueDur = i64(j); }},
      {"mode", false, [](SchedFollow& r, const Json& j) { r.mode = text(j); }},
      {"ord", false, [](SchedFollow& r, const Json& j) { r.ord = i64(j); }},
  }};
  return record(v, fields, "SchedFollow");
}

// A folder without cue lists is valid. A negative offset is kept as read; the clamp to 0 happens
// where positions are worked out. index has no key and stays null until prepare_schedule fills it.
SchedFolder read_folder(const Json& v) {
  static constexpr std::array<Field<SchedFolder>, 6> fields{{
      {"id", true, [](SchedFolder& r, const Json& j) { r.id = text(j); }},
      {"offset", false, [](SchedFolder& r, const Json& j) { r.offset = i64(j); }},
      {"clips", false, [](SchedFolder& r, const Json& j) { r.clips = read_clips(j); }},
      {"holds", false, [](SchedFolder& r, const Json& j) { r.holds = read_holds(j); }},
      {"ramps", false, [](SchedFolder& r, const Json& j) { r.ramps = read_ramps(j); }},
      {"follows", false, [](SchedFolder& r, const Json& j) { r.follows = read_follows(j); }},
  }};
  return record(v, fields, "SchedFolder");
}

// Shares its list readers with read_folder, so a cue in a patch obeys the same rules as one in a
// full schedule.
FolderPatch read_folder_patch(const Json& v) {
  static constexpr std::array<Field<FolderPatch>, 7> fields{{
      {"id", true, [](FolderPatch& r, const Json& j) { r.id = text(j); }},
      {"offset", false, [](FolderPatch& r, const Json& j) { r.offset = i64(j); }},
      {"clips", false, [](FolderPatch& r, const Json& j) { r.clips = read_clips(j); }},
      {"holds", false, [](FolderPatch& r, const Json& j) { r.holds = read_holds(j); }},
      {"ramps", false, [](FolderPatch& r, const Json& j) { r.ramps = read_ramps(j); }},
      {"follows", false, [](FolderPatch& r, const Json& j) { r.follows = read_follows(j); }},
      {"remove", false, [](FolderPatch& r, const Json& j) { r.remove = texts(j); }},
  }};
  return record(v, fields, "FolderPatch");
}

// Lets a document say "no folder" with an explicit null. An empty string is not null: it comes
// back as a present but empty text.
std::optional<std::string> optional_text(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return text(v);
}

}  // namespace

// These four sit outside the unnamed namespace because the header declares them; that declaration
// also lets read_folder call them before this point.
std::vector<SchedClip> read_clips(const Json& v) { return list<SchedClip>(v, read_clip); }
std::vector<SchedHold> read_holds(const Json& v) { return list<SchedHold>(v, read_hold); }
std::vector<SchedRamp> read_ramps(const Json& v) { return list<SchedRamp>(v, read_ramp); }
std::vector<SchedFollow> read_follows(const Json& v) { return list<SchedFollow>(v, read_follow); }

// No key is required: an empty object gives a schedule without folders, with catchUp 75, maxLate
// 250 and strictTol 5. Those three are signed and not range-checked here, while seq can't be
// negative.
Schedule read_schedule(const Json& v) {
  static constexpr std::array<Field<Schedule>, 10> fields{{
      {"folders", false, [](Schedule& r, const Json& j) { r.folders = list<SchedFolder>(j, read_folder); }},
      {"preferred", false, [](Schedule& r, const Json& j) { r.preferred = texts(j); }},
      {"catchUp", false, [](Schedule& r, const Json& j) { r.catchUp = i64(j); }},
      {"maxLate", false, [](Schedule& r, const Json& j) { r.maxLate = i64(j); }},
      {"strictTol", false, [](Schedule& r, const Json& j) { r.strictTol = i64(j); }},
      {"mode", false, [](Schedule& r, const Json& j) { r.mode = text(j); }},
      {"internalFolder", false, [](Schedule& r, const Json& j) { r.internalFolder = optional_text(j); }},
      {"gen", false, [](Schedule& r, const Json& j) { r.gen = text(j); }},
      {"seq", false, [](Schedule& r, const Json& j) { r.seq = u64(j); }},
      {"prefire", false, [](Schedule& r, const Json& j) { r.prefire = texts(j); }},
  }};
  return record(v, fields, "Schedule");
}

// A patch without gen, base or seq is refused, whereas a full schedule may omit gen and seq.
// Comparing base with the installed schedule isn't done here.
SchedPatch read_sched_patch(const Json& v) {
  static constexpr std::array<Field<SchedPatch>, 11> fields{{
      {"gen", true, [](SchedPatch& r, const Json& j) { r.gen = text(j); }},
      {"base", true, [](SchedPatch& r, const Json& j) { r.base = u64(j); }},
      {"seq", true, [](SchedPatch& r, const Json& j) { r.seq = u64(j); }},
      {"folders", false, [](SchedPatch& r, const Json& j) { r.folders = list<FolderPatch>(j, read_folder_patch); }},
      {"preferred", false, [](SchedPatch& r, const Json& j) { r.preferred = texts(j); }},
      {"catchUp", false, [](SchedPatch& r, const Json& j) { r.catchUp = i64(j); }},
      {"maxLate", false, [](SchedPatch& r, const Json& j) { r.maxLate = i64(j); }},
      {"strictTol", false, [](SchedPatch& r, const Json& j) { r.strictTol = i64(j); }},
      {"mode", false, [](SchedPatch& r, const Json& j) { r.mode = text(j); }},
      {"internalFolder", false, [](SchedPatch& r, const Json& j) { r.internalFolder = optional_text(j); }},
      {"prefire", false, [](SchedPatch& r, const Json& j) { r.prefire = texts(j); }},
  }};
  return record(v, fields, "SchedPatch");
}

}  // namespace ksrn
