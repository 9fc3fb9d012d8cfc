#pragma once
// The cue schedule as the front end sends it with ltc_set_schedule / ltc_patch_schedule: folders of clips,
// holds, ramps and follows, every time an integer frame relative to its folder (frame 0 of a folder lies at
// timecode frame max(offset, 0)). An installed Schedule is immutable and shared by reference.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "osc/osc_arg.h"

namespace ksrn {

// One OSC message of a cue.
struct SchedMsg {
  std::string host;
  uint16_t port = 0;
  std::string address;
  std::vector<OscArg> args;
};

// An OSC destination without a message (ramps, follows).
struct Target {
  std::string host;
  uint16_t port = 0;
};

// A cue that fires its messages once at its frame.
struct SchedClip {
  std::string id;
  int64_t frame = 0;
  int64_t dur = 1;
  std::vector<SchedMsg> msgs;
  bool strict = false;
  int64_t ord = 0;
};

// A cue pressed at its frame ("down") and released dur frames later ("up").
struct SchedHold {
  std::string id;
  int64_t frame = 0;
  int64_t dur = 0;
  std::vector<SchedMsg> down;
  std::vector<SchedMsg> up;
  bool strict = false;
  int64_t ord = 0;
};

// One keyframe of a ramp: t frames after the ramp's start, value v.
struct Kf {
  double t = 0;
  double v = 0;
};

struct SchedRamp {
  std::string id;
  int64_t frame = 0;
  int64_t dur = 0;
  std::string address;
  std::vector<Target> targets;
  bool is_int = false;  // "int": rounded, sent as a 32-bit integer
  bool norm = false;    // mapped into 0..1 before sending (ignored with is_int)
  double min = 0;
  double max = 1;
  std::string curve;    // "speed" selects the speed law, anything else the linear one
  std::vector<Kf> kf;   // installed: finite, sorted by t
  bool strict = false;
  int64_t ord = 0;
};

// A Resolume clip whose play position follows the timecode.
struct SchedFollow {
  std::string id;
  int64_t frame = 0;
  int64_t dur = 0;
  uint32_t layer = 0;
  uint32_t clip = 0;
  std::vector<Target> targets;
  double fps = 25;
  double secs = 0;
  bool exact = true;
  bool piano = false;
  std::string src;   // column-trigger follows: the id of the triggering cue
  std::string base;  // full clip address, used instead of layer/clip when not empty
  bool gate = false;
  uint32_t group = 0;
  bool ignoreCol = false;
  int64_t cueDur = 0;
  std::string mode;  // "loop", "bounce", "random", "once", "hold" or empty
  int64_t ord = 0;
};

struct FolderIndex;

struct SchedFolder {
  std::string id;
  int64_t offset = 0;
  std::vector<SchedClip> clips;
  std::vector<SchedHold> holds;
  std::vector<SchedRamp> ramps;
  std::vector<SchedFollow> follows;
  // Lookups precomputed at install (prepare_schedule), shared by every copy of the installed folder.
  std::shared_ptr<const FolderIndex> index;
};

struct Schedule {
  std::vector<SchedFolder> folders;
  std::vector<std::string> preferred;
  int64_t catchUp = 75;
  int64_t maxLate = 250;
  int64_t strictTol = 5;
  std::string mode;
  std::optional<std::string> internalFolder;
  std::string gen;
  uint64_t seq = 0;
  std::vector<std::string> prefire;
};

using ScheduleRef = std::shared_ptr<const Schedule>;

}  // namespace ksrn
