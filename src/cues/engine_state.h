#pragma once
// The engine's per-driver state. Each timing thread (internal clock, LTC reader) and the self-test own one
// CueEngineState; it is never shared and has no lock. Frames are folder-relative unless said otherwise.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cues/follow_address.h"
#include "cues/id_less.h"
#include "cues/schedule.h"
#include "cues/spare_nodes.h"
#include "osc/clip_key.h"
#include "util/clock.h"

namespace ksrn {

// One follow while it is in force (created, updated and removed by the follow evaluation). Every pass reads
// and writes most of the fields of a few hundred of these: the ones it touches go first, so each state costs
// the pass as few cache lines as possible.
struct FollowState {
  bool paused = false;
  bool tracked = false;
  bool seekable = false;
  bool gate_pending = false;
  bool at_end = false;
  bool scrubbing = false;
  bool rough_reference = false;
  uint8_t drift_count = 0;
  uint8_t resends_left = 0;
  uint8_t pause_lists_layout = 0;
  bool pause_lists_written = false;  // pause_messages and pause_resend_messages hold the noted lists
  uint32_t pause_lists_row = 0;
  int64_t seen_frame = 0;
  int64_t live_frame = 0;
  std::optional<int64_t> resume_frame;  // untracked clip: where it had got to by itself when paused
  std::optional<MonoTime> reference_time;
  double reference_clip_time = 0;
  MonoTime frame_changed_at{};
  MonoTime direction_sent_at{};
  // Before this instant no timed rule (the keep-alive, the periodic re-position) can act on a running clip,
  // so a pass finding it in step has nothing to do for it but the frame bookkeeping. Only ever too early:
  // it is worked out from direction_sent_at and reference_time, which only move later.
  MonoTime due_at{};
  std::optional<MonoTime> resend_armed_at;
  // The feedback's count of disconnect reports when this state's clip last had none since its connect.
  uint64_t disconnect_reports_seen = 0;
  // The two pause lists as the follow pass last noted them: the index and row whose messages they are made
  // of, the layout (scrub, tracked, random bits) and the frame they pause at. They are written out only when
  // a pause is sent (ready_pause_lists): most follows never pause, and writing out on every pass, or for the
  // 16 follows a column starts, cost those passes more than everything else they do. Null: the lists are as
  // stored (none, or laid out by whoever else paused the clip, through replace_pause_lists).
  std::shared_ptr<const FolderIndex> pause_index;
  int64_t pause_frame = 0;
  // Every pass reads or writes the fields above for each live follow, and prefetch_pass_fields asks for
  // them up to here; it seldom reads those below.
  // The follow pass's cache, valid while the folder index it came from (by serial) is the one in use: the
  // index's rows with this state's id (none: the folder has no follow with it).
  uint64_t rows_serial = 0;
  std::span<const uint32_t> rows;
  std::vector<SchedMsg> pause_messages;
  std::vector<SchedMsg> pause_resend_messages;  // empty: the staged re-sends repeat pause_messages
  std::string key;                              // follow key: src when set, else id
  std::vector<SchedMsg> resend_messages;        // last positioning messages, re-sent once
  MonoTime connect_time{};
  std::optional<MonoTime> paused_at;
  std::optional<MonoTime> query_sent_at;
  double fps = 0;
  int64_t scrub_frame = 0;
  uint32_t query_count = 0;
  uint8_t pause_resend_index = 0;
};

// Asks the memory for the fields of `fs` that every pass reads and writes, to be written soon: the cache
// lines of its first byte, of 64 and 128 bytes on, and of the last such field's last byte, which cover
// those fields while they take less than 192 bytes.
inline void prefetch_pass_fields(const FollowState& fs) {
  const char* first = reinterpret_cast<const char*>(&fs);
  const char* last = reinterpret_cast<const char*>(&fs.pause_frame + 1) - 1;
  __builtin_prefetch(first, 1);
  __builtin_prefetch(first + 64, 1);
  __builtin_prefetch(first + 128, 1);
  __builtin_prefetch(last, 1);
}

// Which frames one step covers (result of cue_window).
struct CueWindow {
  uint64_t kind = 0;            // 0 ordinary, 1 catch-up, 2 nothing to do
  int64_t catch_up_from = -1;   // cues at or before this frame are not caught up (-1: the whole past may be)
  int64_t start = 0;            // frames after this one are new in this step
  int64_t gap = 0;              // frames advanced since the previous step (0 on catch-up steps)
  bool reset = false;           // empty the ramp caches, start a new cache epoch
  bool catch_up = false;        // run the catch-up rules
};

// What one step or action did; emitted as "ltc-cues" (with the session) or "clock-cues".
struct CueReport {
  std::string folder;
  std::vector<std::string> ids;
  std::vector<std::string> down;
  std::vector<std::string> up;
  std::vector<std::string> paused;
  std::vector<std::string> resumed;
  int64_t frame = 0;
  int64_t gap = 0;
  uint32_t held = 0;

  // Only a report with something in one of its five lists is worth sending.
  bool worth_sending() const {
    return !ids.empty() || !down.empty() || !up.empty() || !paused.empty() || !resumed.empty();
  }
};

using FollowStates = std::map<std::string, FollowState, IdLess>;
// Looked up by id only, never walked in order: a hash table's lookup reads a bucket and a node where a
// tree's read one node per level, each a cache miss in the step that starts a column.
using StartedFollows = std::unordered_map<std::string, MonoTime>;

// The follow states as flat lists, for the walks over every state that each step makes: following the map's
// nodes cost those walks more than the work they do. Built by the follow pass from the map, kept in step
// with the states the pass adds and erases, and valid while the map is the one it was built from (same
// object, same size); the rows are those of the folder index with serial `serial`.
struct FollowStateList {
  const FollowStates* map = nullptr;
  size_t size = 0;
  uint64_t serial = 0;
  struct Entry {
    FollowStates::iterator it;
    bool key_as_before = false;  // same follow key as the entry before
  };
  // One per state: built in byte order of the ids; a state the pass adds goes at the end, an erased one's
  // place goes to the last entry. The order only keeps the follows of one key mostly side by side.
  std::vector<Entry> by_id;
  struct Row {
    uint32_t row = 0;       // the folder's follow with the state's id
    uint32_t entry = 0;     // in by_id
  };
  std::vector<Row> by_row;  // ascending rows

  bool valid_for(const FollowStates& states) const { return map == &states && size == states.size(); }
};

// The rows of a folder index (by serial) whose id has a started_follows entry, kept by the follow pass: a
// preemption looks at those follows, and looking each entry up again on every such pass cost more than the
// rest of the pass. Valid while the map is the one it was built from, with the same size.
struct StartedRows {
  const StartedFollows* map = nullptr;
  size_t size = 0;
  uint64_t serial = 0;
  std::vector<bool> rows;

  bool valid_for(const StartedFollows& started, uint64_t index_serial) const {
    return map == &started && size == started.size() && serial == index_serial;
  }
};

// What a follow pass leaves for the ordinary passes after it. Until frame `until` no follow starts or
// ends, and no "once" follow plays out. If nothing is started, connected, fired at the follows, reported
// disconnected or taken over either, a later pass finds the same live follows with the same states, and
// only their own rules have anything to do: it runs just those. Valid while the state list is valid for
// the folder index in use. (A cancelled follow has no state, and stays cancelled while it is active: a
// steady pass has nothing to do for it either.)
struct SteadyFollows {
  bool valid = false;
  int64_t frame = 0;  // the pass's
  int64_t until = 0;
  uint64_t disconnect_reports = 0;  // the feedback's count when the pass looked at the states' clips
};

// The follow pass's working lists, kept between passes so that a pass allocates nothing for them.
struct FollowPassLists {
  std::vector<uint32_t> active;
  // Marks by row, a byte each: they are read for every live follow on every pass.
  std::vector<uint8_t> active_mark;
  std::vector<uint8_t> restart_mark;
  std::vector<uint8_t> state_active;  // by position in FollowStateList::by_id
  std::vector<std::pair<uint32_t, FollowState*>> known;
  std::vector<std::pair<uint32_t, FollowState*>> live;  // the last pass's, which a steady pass runs again
  SteadyFollows steady;
  std::vector<FollowStates::iterator> stale;
  std::vector<uint32_t> started;  // rows started in the pass
  std::vector<ClipKey> connects;  // the clips of the rows restarted in the pass
  // The rows a preemption may change, and the marks of the rows that count for it.
  std::vector<uint32_t> preemptable;
  std::vector<uint8_t> preempt_mark;
  // The keys of the follows that play, for one evaluation pass's clips (follow_sources_playing).
  std::vector<const std::string*> playing_sources;
};

struct CueEngineState {
  std::optional<int64_t> last_frame;
  std::optional<std::string> active_folder;
  std::optional<MonoTime> cache_epoch;
  std::unordered_set<std::string> fired;
  SpareNodes<std::unordered_set<std::string>> spare_fired_nodes;  // for fired
  bool resync_pending = false;
  bool precise_valid = false;
  double precise_pos = 0;
  std::vector<std::string> paused_ids;
  std::optional<MonoTime> step_time;
  std::optional<MonoTime> settle_until;
  std::map<std::string, std::vector<SchedMsg>> holds_down;  // hold id -> its up messages, taken at press time
  std::set<std::string> active_ramps;  // walked in byte order
  std::unordered_map<std::string, double> ramp_last_sent;
  std::unordered_map<std::string, int64_t> ramp_ends;
  std::unordered_set<std::string> suppressed_holds;
  std::unordered_set<std::string> suppressed_ramps;
  FollowStates follow_states;  // byte order, so bulk walks are reproducible
  FollowStateList follow_list;  // kept by the follow pass
  std::unordered_set<std::string> cancelled_follows;
  StartedFollows started_follows;
  StartedRows started_rows;  // kept by the follow pass
  // Nodes of erased follow states and started_follows entries, for the next ones the follow pass makes.
  SpareNodes<FollowStates> spare_state_nodes;
  SpareNodes<StartedFollows> spare_started_nodes;
  FollowPassLists follow_pass_lists;
  std::map<std::string, MonoTime> finished_follows;
  double subframe = 0;
  double speed = 1.0;
  uint64_t takeovers_seen = 0;
  bool off_speed = false;
  bool clock_driven = false;
  bool catch_up_step = false;
  // The internal clock's scrub: last frame a scrub sent per follow id without a follow state.
  std::unordered_map<std::string, int64_t> scrub_sent;
};

// Step context for code that has no access to the state; per thread so the drivers never interfere.
extern thread_local int64_t STRICT_TOLERANCE;       // the installed schedule's strictTol, set before each step
extern thread_local std::optional<int64_t> CUE_FRAME;  // absolute frame of the cue being sent, else absent

}  // namespace ksrn
