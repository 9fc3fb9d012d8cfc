#include "cues/follow_eval.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "cues/backup_gate.h"
#include "cues/cue_clock.h"
#include "cues/folder_index.h"
#include "cues/follow_address.h"
#include "cues/follow_feedback.h"
#include "cues/follow_groups.h"
#include "cues/follow_live.h"
#include "cues/follow_preempt.h"
#include "cues/follow_trace.h"
#include "cues/frame_math.h"
#include "cues/spare_messages.h"

namespace ksrn {

namespace {

// started_follows and finished_follows outlive the states; a full table starts over.
constexpr size_t kFollowMapLimit = 512;
// Gate: Resolume's "connected" answers are awaited this long before the layer counts as not in the group.
constexpr auto kGateDeny = milliseconds(1500);
// Gate: with no feedback at all after four queries and this long, Resolume does not answer; the gate opens.
constexpr auto kGateSilence = milliseconds(150);
// Query pacing: the first four quickly, then slower.
constexpr auto kQueryFast = milliseconds(15);
constexpr auto kQuerySlow = milliseconds(40);
// Up to this many source keys of playing follows are looked through one by one, more are sorted and searched.
constexpr size_t kPlayingKeysLookedThrough = 32;

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Frames of a follow's catch-up range after its frame; none: no limit.
std::optional<int64_t> catch_up_range(const SchedFollow& f) {
  const double r = follow_rate(f);
  if (f.secs > 0) {
    if (f.mode == "once") return sat_sub(floor_i64(f.secs * r), 1);
    return std::max<int64_t>({f.dur, ceil_i64(f.secs * r), 1});
  }
  if (f.exact) return sat_sub(std::max<int64_t>(f.dur, 1), 1);
  return std::nullopt;
}

// Last frame a "once" follow plays: frame + max(round(secs * fps'), 1).
int64_t once_end(const SchedFollow& f) {
  return sat_add(f.frame, std::max<int64_t>(f64_to_i64(std::round(f.secs * follow_rate(f))), 1));
}

template <class T>
std::vector<T>& emptied(std::vector<T>& list) {
  list.clear();
  return list;
}

std::vector<uint8_t>& unmarked(std::vector<uint8_t>& marks, size_t n) {
  marks.assign(n, 0);
  return marks;
}

std::vector<FiredOn::Reach> reaches_of(const std::vector<FiredOn>& fired, const FolderIndex& ix) {
  std::vector<FiredOn::Reach> out;
  out.reserve(fired.size());
  for (const auto& on : fired) out.push_back(on.reach(ix.follow_layers));
  return out;
}

struct FollowPass {
  CueEngineState& s;
  const SchedFolder& folder;
  const std::shared_ptr<const FolderIndex>& index;
  int64_t frame;
  const std::vector<std::string>& started_ids;
  const std::set<std::string>& connected_ids;
  const std::vector<FiredOn>& fired;  // the pass's on messages that may preempt a follow of the folder
  const FolderIndex& ix = *index;
  std::vector<FiredOn::Reach> reaches = reaches_of(fired, ix);
  MonoTime now = cue_clock().now();
  LiveFollowRules rules{s, folder, index, frame, now, follow_trace_on(), {}};
  // The working lists live in the state between passes (FollowPassLists).
  std::vector<uint32_t>& active = emptied(s.follow_pass_lists.active);  // indices of the active follows, folder order
  std::vector<uint8_t>& active_mark = unmarked(s.follow_pass_lists.active_mark, folder.follows.size());  // by index
  std::vector<uint8_t>& restart_mark = restarted_rows(s.follow_pass_lists.restart_mark);               // by index
  // Follows with a state, by index; null once removed.
  std::vector<std::pair<uint32_t, FollowState*>>& known = emptied(s.follow_pass_lists.known);
  // Active follows with a state after the main loop.
  std::vector<std::pair<uint32_t, FollowState*>>& live = emptied(s.follow_pass_lists.live);
  std::vector<FollowStates::iterator>& stale = emptied(s.follow_pass_lists.stale);  // states with no active row
  // A known row is not active: only then do the end rules and the prune of known entries find anything.
  bool inactive_known = false;
  // The first frame after this one at which a follow starts or an active one ends.
  int64_t active_until = ix.follows.next_start_after(frame);

  const SchedFollow& at(uint32_t i) const { return folder.follows[i]; }
  const FollowFacts& facts(uint32_t i) const { return ix.follow_facts[i]; }
  const std::string& addr(uint32_t i) const { return ix.follow_clip[i]; }
  // The state of follow i, found in `known` (one map walk per pass instead of a lookup per use). Asked for
  // ascending i, `cursor` (a position in `known`, sorted by index) only moves forward.
  FollowState* state_at(size_t& cursor, uint32_t i) const {
    while (cursor < known.size() && known[cursor].first < i) ++cursor;
    return cursor < known.size() && known[cursor].first == i ? known[cursor].second : nullptr;
  }
  // Where row `row`'s entry is, or goes, in `known` (sorted by row, one entry a row).
  auto known_place(uint32_t row) const {
    return std::lower_bound(known.begin(), known.end(), row, [](const auto& k, uint32_t v) { return k.first < v; });
  }
  std::pair<uint32_t, FollowState*>* known_entry(uint32_t row) const {
    auto k = known_place(row);
    return k != known.end() && k->first == row ? &*k : nullptr;
  }
  bool is_active(uint32_t i) const { return active_mark[i] != 0; }
  // Follow i's key is in the pass's started ids: its clip has just been connected.
  bool restarted(uint32_t i) const { return restart_mark[i] != 0; }
  std::vector<uint8_t>& restarted_rows(std::vector<uint8_t>& mark) const {
    unmarked(mark, folder.follows.size());
    for (const auto& id : started_ids)
      if (auto it = ix.follow_by_key.find(id); it != ix.follow_by_key.end())
        for (uint32_t i : it->second) mark[i] = true;
    return mark;
  }
  int64_t last_frame(const SchedFollow& f) const { return sat_sub(follow_end_frame(f), 1); }

  // The folder's rows with the state's id, looked up once per installed index.
  std::span<const uint32_t> rows_of(const std::string& id, FollowState& fs) const {
    if (fs.rows_serial != ix.serial) {
      fs.rows = ix.rows_with_id(id);
      fs.rows_serial = ix.serial;
    }
    return fs.rows;
  }
  bool any_active(std::span<const uint32_t> rows) const {
    return std::any_of(rows.begin(), rows.end(), [&](uint32_t i) { return is_active(i); });
  }
  // An active follow of the folder has this id.
  bool id_active(const std::string& id) const { return any_active(ix.rows_with_id(id)); }

  // Follows of the folder that have a state, with it, in folder order.
  // States none of whose rows is active are noted for prune, which removes them after ended_follows saw them.
  void collect_known() {
    FollowStateList& list = s.follow_list;
    if (!list.valid_for(s.follow_states) || list.serial != ix.serial) rebuild_state_list();
    std::vector<uint8_t>& has_active_row = unmarked(s.follow_pass_lists.state_active, list.by_id.size());
    known.reserve(list.by_row.size());
    // The states are read and written one after another by the rules that follow; asked for all at once
    // here, a host whose other tenants emptied the caches serves their cache lines side by side.
    for (const auto& r : list.by_row) {
      FollowState& fs = list.by_id[r.entry].it->second;
      prefetch_pass_fields(fs);
      known.emplace_back(r.row, &fs);
      if (is_active(r.row))
        has_active_row[r.entry] = true;
      else
        inactive_known = true;
    }
    for (size_t e = 0; e < list.by_id.size(); ++e)
      if (!has_active_row[e]) stale.push_back(list.by_id[e].it);
  }

  void rebuild_state_list() {
    FollowStateList& list = s.follow_list;
    list.by_id.clear();
    list.by_row.clear();
    const std::string* last_key = nullptr;
    for (auto it = s.follow_states.begin(); it != s.follow_states.end(); ++it) {
      const auto entry = static_cast<uint32_t>(list.by_id.size());
      list.by_id.push_back({it, last_key && *last_key == it->second.key});
      last_key = &it->second.key;
      for (uint32_t i : rows_of(it->first, it->second)) list.by_row.push_back({i, entry});
    }
    std::sort(list.by_row.begin(), list.by_row.end(), [](const auto& a, const auto& b) { return a.row < b.row; });
    list.map = &s.follow_states;
    list.size = s.follow_states.size();
    list.serial = ix.serial;
  }
  // The list is kept in step with the states the pass adds and erases: listing all of them anew cost the
  // pass after each column (16 added) and after each column's end (16 erased) more than the rest of it.
  bool list_in_step(size_t states_before) const {
    const FollowStateList& list = s.follow_list;
    return list.map == &s.follow_states && list.size == states_before && list.serial == ix.serial;
  }
  void set_key_as_before(size_t e) {
    auto& by_id = s.follow_list.by_id;
    if (e < by_id.size()) by_id[e].key_as_before = e > 0 && by_id[e - 1].it->second.key == by_id[e].it->second.key;
  }
  // A new state goes at the end of by_id, its rows into by_row in order.
  void list_added(FollowStates::iterator it) {
    FollowStateList& list = s.follow_list;
    if (!list_in_step(s.follow_states.size() - 1)) {
      list.map = nullptr;
      return;
    }
    const auto entry = static_cast<uint32_t>(list.by_id.size());
    list.by_id.push_back({it, false});
    set_key_as_before(entry);
    for (uint32_t i : rows_of(it->first, it->second)) {
      auto at = std::lower_bound(list.by_row.begin(), list.by_row.end(), i, [](const auto& r, uint32_t v) { return r.row < v; });
      list.by_row.insert(at, {i, entry});
    }
    list.size = s.follow_states.size();
  }
  // A state about to be erased leaves the list; the last entry takes its place.
  void list_erasing(FollowStates::iterator it) {
    FollowStateList& list = s.follow_list;
    auto& by_id = list.by_id;
    if (!list_in_step(s.follow_states.size())) {
      list.map = nullptr;
      return;
    }
    auto at = std::find_if(by_id.begin(), by_id.end(), [&](const auto& e) { return e.it == it; });
    if (at == by_id.end()) {
      list.map = nullptr;
      return;
    }
    const auto e = static_cast<uint32_t>(at - by_id.begin());
    const auto last = static_cast<uint32_t>(by_id.size() - 1);
    std::erase_if(list.by_row, [&](const auto& r) { return r.entry == e; });
    if (e != last) {
      by_id[e] = by_id[last];
      for (auto& r : list.by_row)
        if (r.entry == last) r.entry = e;
    }
    by_id.pop_back();
    set_key_as_before(e);
    set_key_as_before(e + 1);
    list.size = s.follow_states.size() - 1;
  }

  // The state's message lists and its node go to the spares for the next ones made.
  void erase_state(FollowStates::iterator it) {
    list_erasing(it);
    drop_state_messages(it->second);
    erase_keeping_node(s.follow_states, it, s.spare_state_nodes);
  }

  // Follow i's id has a state: every state is known by all the rows with its id. Asked before the map is:
  // a column's cue drops the follows it preempts, mostly without states, and each lookup in the map read
  // a tree node per level that no other step had read since the column before.
  bool has_state(uint32_t i) const {
    for (uint32_t row : ix.rows_with_id(i))
      if (auto* k = known_entry(row); k && k->second) return true;
    return false;
  }

  // The state of follow i's id, if there is one, goes with the known entries of every row of that id.
  void forget_state(uint32_t i) {
    if (!has_state(i)) return;
    auto it = s.follow_states.find(at(i).id);
    if (it == s.follow_states.end()) return;
    erase_state(it);
    for (uint32_t row : ix.rows_with_id(i))
      if (auto* k = known_entry(row)) k->second = nullptr;
  }

  void drop(uint32_t i) {
    forget_state(i);
    forget_started(i);
    if (is_active(i)) s.cancelled_follows.insert(at(i).id);
  }

  // started_follows changes only through these, which keep started_rows in step while it is valid.
  bool started_rows_kept() {
    if (s.started_rows.valid_for(s.started_follows, ix.serial)) return true;
    s.started_rows.map = nullptr;  // a change now must not make stale rows look valid
    return false;
  }
  // The entries are by id, the rows those of every follow with the id (the rows of follow i's).
  void mark_started_rows(std::span<const uint32_t> rows, bool started) {
    for (uint32_t row : rows) s.started_rows.rows[row] = started;
  }
  void note_started(uint32_t i, MonoTime t) {
    const bool kept = started_rows_kept();
    put_reusing(s.started_follows, at(i).id, t, s.spare_started_nodes);
    if (!kept) return;
    mark_started_rows(ix.rows_with_id(i), true);
    s.started_rows.size = s.started_follows.size();
  }
  void forget_started(uint32_t i) {
    const bool kept = started_rows_kept();
    auto it = s.started_follows.find(at(i).id);
    if (it == s.started_follows.end()) return;
    erase_keeping_node(s.started_follows, it, s.spare_started_nodes);
    if (!kept) return;
    mark_started_rows(ix.rows_with_id(i), false);
    s.started_rows.size = s.started_follows.size();
  }
  void forget_all_started() {
    s.started_follows.clear();
    s.started_rows.map = nullptr;
  }
  const std::vector<bool>& started_rows() {
    if (!s.started_rows.valid_for(s.started_follows, ix.serial)) {
      s.started_rows.rows.assign(folder.follows.size(), false);
      for (const auto& [id, t] : s.started_follows) mark_started_rows(ix.rows_with_id(id), true);
      s.started_rows.map = &s.started_follows;
      s.started_rows.size = s.started_follows.size();
      s.started_rows.serial = ix.serial;
    }
    return s.started_rows.rows;
  }

  // Follows a preemption can change anything for (those with a state, a started_follows entry, or active)
  // within the reach of the pass's fired messages, ascending.
  const std::vector<uint32_t>& preemptable() {
    std::vector<uint8_t>& mark = s.follow_pass_lists.preempt_mark;
    mark.assign(active_mark.begin(), active_mark.end());
    for (auto [i, fs] : known)
      if (fs) mark[i] = true;
    const std::vector<bool>& started = started_rows();
    std::vector<uint32_t>& out = emptied(s.follow_pass_lists.preemptable);
    auto consider = [&](uint32_t i) {
      if (mark[i] || started[i]) out.push_back(i);
    };
    if (std::any_of(reaches.begin(), reaches.end(), [](const auto& r) { return r.all; })) {
      for (uint32_t i = 0; i < mark.size(); ++i) consider(i);
      return out;
    }
    for (const auto& r : reaches) {
      if (auto it = ix.follows_by_group.find(r.group); r.group != 0 && it != ix.follows_by_group.end())
        for (uint32_t i : it->second) consider(i);
      for (uint32_t layer : r.layers)
        for (uint32_t i : ix.follows_by_layer[layer]) consider(i);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  bool preempted_by_fired(uint32_t i) const {
    const FollowFacts& f = facts(i);
    if (std::none_of(reaches.begin(), reaches.end(), [&](const auto& r) { return r.covers(f.group, f.layer); }))
      return false;
    const FollowView view(at(i), addr(i), ix.follow_layer_len[i]);
    for (const auto& on : fired)
      if (on.preempts(view)) return true;
    return false;
  }

  // 1. After a backup takeover this machine's clips must be re-seated: Resolume may show another frame.
  void takeover_resync() {
    const uint64_t seen = backup_takeovers();
    if (seen == s.takeovers_seen) return;
    s.takeovers_seen = seen;
    for (auto [i, fs] : known) {
      if (!fs || fs->gate_pending) continue;
      const SchedFollow& f = at(i);
      if (!fs->paused && !fs->at_end) {
        fs->reference_time.reset();  // infinite drift: the next pass re-positions the clip
        fs->scrubbing = false;
      } else {
        const int64_t n = fs->paused && !fs->at_end ? fs->live_frame : std::min(last_frame(f), fs->seen_frame);
        send_follow_messages(follow_pause_at_messages(f, fs->tracked, n));
      }
    }
  }

  void build_active() {
    ix.follows.each_ending_after(ix.follows.started_by(frame), frame,
                                 [&](size_t i) {
                                   active.push_back(static_cast<uint32_t>(i));
                                   active_mark[i] = true;
                                   active_until = std::min(active_until, ix.follows.end_of(i));
                                 });
  }

  // 3 and 4: follows that stopped being active since the last pass.
  void ended_follows() {
    if (!inactive_known) return;
    for (auto [i, fs] : known) {
      const SchedFollow& f = at(i);
      if (!fs || is_active(i)) continue;
      if (facts(i).once) {
        if (frame >= once_end(f) && !fs->paused && !fs->gate_pending && fs->tracked) {
          forget_started(i);
          s.finished_follows[f.id] = now;
        }
        continue;
      }
      const int64_t end = follow_end_frame(f);
      if (f.piano || f.mode == "once" || f.mode == "hold" || frame < end || fs->paused || fs->gate_pending || fs->at_end ||
          fs->seen_frame >= end)
        continue;
      // A looping clip whose follow ended between two passes: leave it on its last frame, unless another cue
      // took it over or its own cue fired again.
      if (restarted(i) || preempted_by_fired(i) || follow_preempted_in_window(folder, f, frame) ||
          follow_feedback().clip_disconnected_since(addr(i), fs->connect_time) ||
          (f.gate && !lookup_clip_layer_state(f.group, addr(i))))
        continue;
      send_follow_messages(fs->scrubbing ? follow_position_messages_at(f, fs->tracked, last_frame(f))
                                         : follow_park_messages(f, fs->tracked));
    }
  }

  // 5 to 8: states that no longer belong, preemption, disconnection, "once" follows that played through.
  void prune() {
    // The known entries go before their states do.
    if (inactive_known)
      for (auto& k : known)
        if (k.second && !is_active(k.first) && !any_active(k.second->rows)) k.second = nullptr;
    for (auto it : stale) erase_state(it);
    if (!fired.empty())
      for (uint32_t i : preemptable())
        if (!restarted(i) && preempted_by_fired(i)) drop(i);
    // A follow without a state keeps its started_follows entry here: follow_clip_state asks Resolume's
    // report of the clip before it looks at that entry, so checking it every pass would change nothing.
    // A state whose clip had no disconnect report at its last look needs no new look until another report
    // comes in (its connect time only moves later). The count is read before the look, so a report that
    // lands during it is looked at again on the next pass.
    const uint64_t reports = follow_feedback().disconnect_reports();
    for (auto [i, fs] : known) {
      if (!fs || fs->gate_pending || fs->disconnect_reports_seen == reports || restarted(i)) continue;
      if (follow_feedback().clip_disconnected_since(addr(i), fs->connect_time))
        drop(i);
      else
        fs->disconnect_reports_seen = reports;
    }
    drop_played_through();
    if (s.finished_follows.size() > kFollowMapLimit) s.finished_follows.clear();
    std::erase_if(s.cancelled_follows, [&](const std::string& id) { return !id_active(id); });
  }

  // "once" follows that played to their end.
  void drop_played_through() {
    if (!ix.has_once_follows) return;
    for (auto [i, fs] : known) {
      if (!fs || !facts(i).once) continue;
      const SchedFollow& f = at(i);
      const int64_t e = once_end(f);
      if (!fs->paused && !fs->gate_pending && fs->tracked && frame >= e && fs->seen_frame >= sat_sub(e, 1) &&
          !restarted(i)) {
        drop(i);
        s.finished_follows[f.id] = now;
      }
    }
  }

  // 10.7: a gated follow waits for Resolume to show that its layer took the group's column trigger.
  void gate_pending(uint32_t i, FollowState& fs, bool restart, std::vector<uint32_t>& started,
                    std::vector<uint32_t>& denied) {
    const SchedFollow& f = at(i);
    const std::string& a = addr(i);
    if (restart) {
      fs.connect_time = now;
      fs.query_sent_at.reset();
      fs.query_count = 0;
    }
    const auto waited = now - fs.connect_time;
    ResolumeFeedback& fb = follow_feedback();
    const bool silent = fb.clip_state_since(a, fs.connect_time) == 2 && !fb.clip_connected_feedback_since(a, fs.connect_time) &&
                        fs.query_count > 3 && waited >= kGateSilence;
    if (follow_gate_confirmed(f, a, fs.connect_time) || silent) {
      fs.gate_pending = false;
      mark_layer_in_group(f.group, a);
      started.push_back(i);
    } else if (waited <= kGateDeny) {
      const auto spacing = fs.query_count < 4 ? kQueryFast : kQuerySlow;
      if (!fs.query_sent_at || now - *fs.query_sent_at >= spacing) {
        send_follow_messages(follow_connected_query_messages(f));
        fs.query_sent_at = now;
        ++fs.query_count;
      }
    } else {
      mark_layer_not_in_group(f.group, a);
      denied.push_back(i);
    }
    fs.seen_frame = frame;
  }

  // The clips of the restarted follows were just connected, by their source's messages: noted before the
  // pass sends anything of its own (a gate's query), so that no report Resolume answers with can come in
  // ahead of the note.
  void note_connects() {
    std::vector<ClipKey>& connects = emptied(s.follow_pass_lists.connects);
    for (uint32_t i : active)
      if (restarted(i)) connects.push_back(facts(i).clip);
    if (!connects.empty()) follow_feedback().note_connect_sent(connects);
  }

  // 9 to 11: the main loop over the active follows. It lists the live ones (active, with a state) as it
  // finds their states.
  void main_loop(std::vector<uint32_t>& started) {
    std::vector<uint32_t> denied;
    note_connects();
    size_t cursor = 0;  // create() inserts at the cursor, which keeps it valid
    for (uint32_t i : active) {
      const bool restart = restarted(i);
      const bool connected = !connected_ids.empty() && connected_ids.count(at(i).id) != 0;
      FollowState* fs = state_at(cursor, i);
      if (restart || connected) {
        s.cancelled_follows.erase(at(i).id);
        s.finished_follows.erase(at(i).id);
        if (!fs) {
          if (FollowState* made = create(i, restart, connected, started)) live.emplace_back(i, made);
          continue;
        }
      } else if (!fs) {
        continue;  // entered in the middle without its cue: no state
      } else if (!s.cancelled_follows.empty() && s.cancelled_follows.count(at(i).id)) {
        live.emplace_back(i, fs);  // live as every active follow with a state, though no rule acts on it here
        continue;
      }
      live.emplace_back(i, fs);
      rules.take_facts(i, *fs);
      if (fs->gate_pending)
        gate_pending(i, *fs, restart, started, denied);
      else
        rules.play(i, *fs, restart);
    }
    for (uint32_t i : denied) {
      forget_state(i);
      s.cancelled_follows.insert(at(i).id);
    }
    if (denied.empty()) return;
    live.clear();
    cursor = 0;
    for (uint32_t i : active)
      if (FollowState* fs = state_at(cursor, i)) live.emplace_back(i, fs);
  }

  // 10.4
  FollowState* create(uint32_t i, bool restart, bool connected, std::vector<uint32_t>& started) {
    const SchedFollow& f = at(i);
    // A column trigger never reaches a layer that ignores column triggers.
    if (restart && !f.src.empty() && f.src != f.id && FollowView(f, addr(i), ix.follow_layer_len[i]).ignores_column_trigger())
      return nullptr;
    FollowState fs;
    fs.key = follow_key(f);
    fs.rows = ix.rows_with_id(i);
    fs.rows_serial = ix.serial;
    fs.connect_time = fs.frame_changed_at = now;
    fs.direction_sent_at = s.step_time.value_or(now);
    fs.seen_frame = fs.live_frame = fs.scrub_frame = frame;
    fs.fps = f.fps;
    fs.tracked = follow_tracked(f);
    fs.seekable = follow_seekable(f);
    fs.gate_pending = f.gate && !connected;
    if (fs.gate_pending) {
      send_follow_messages(follow_connected_query_messages(f));
      fs.query_sent_at = now;
      fs.query_count = 1;
    } else {
      started.push_back(i);
    }
    const size_t states_before = s.follow_states.size();
    auto made_at = put_reusing(s.follow_states, f.id, std::move(fs), s.spare_state_nodes);
    if (s.follow_states.size() != states_before) list_added(made_at);
    FollowState* made = &made_at->second;
    if (auto* k = known_entry(i))
      k->second = made;
    else
      known.emplace(known_place(i), i, made);
    return made;
  }

  // 13: the follows started in this pass get their start position and direction.
  // `started` and the live follows are both in folder order (main_loop walks the active follows so): a
  // column's 16 are found in one walk of the live follows. A search of `started` for each live follow
  // cost a column's step 10 K instructions, 7 % of it.
  void position_started(const std::vector<uint32_t>& started) {
    auto next = started.begin();
    for (auto [i, fs] : live) {
      while (next != started.end() && *next < i) ++next;
      if (next == started.end()) return;
      if (*next != i) continue;
      const SchedFollow& f = at(i);
      const bool restart = restarted(i);
      const bool random = facts(i).random;
      if (ix.follow_margin[i].contains(frame) && !restart && !follow_preempted_in_window(folder, f, frame)) {
        auto msgs = follow_pause_at_messages(f, fs->tracked, std::min(last_frame(f), frame));
        send_follow_messages(msgs);
        replace_messages(fs->resend_messages, std::move(msgs));
        fs->resend_armed_at = s.step_time;
        fs->at_end = true;
        note_started(i, fs->connect_time);
        continue;
      }
      // Where the clip starts from, if it is put there; a column starts 16 follows in one pass, whose
      // position messages come from the index.
      std::optional<double> start;
      if (sat_sub(frame, f.frame) < 2 && (!f.gate || restart)) {
        if (restart && !random) start = fs->tracked ? follow_precise_time(s, f, frame) : 0;
      } else if (fs->tracked || fs->seekable) {
        start = follow_precise_time(s, f, frame);
      }
      if (ix.follow_seek[i].empty()) start.reset();
      if (s.off_speed && fs->tracked && !random && start) {
        auto msgs = follow_pause_at_messages(f, true, frame);
        send_follow_messages(msgs);
        replace_messages(fs->resend_messages, std::move(msgs));
        fs->resend_armed_at = s.step_time;
        fs->scrub_frame = frame;
        fs->scrubbing = true;
      } else {
        const bool positioned = start.has_value();
        if (positioned) send_follow_seek(ix, i, *start);
        if (facts(i).forward)
          send_follow_messages(ix.follow_play[i]);
        else
          send_follow_messages(follow_playdirection_messages(f, frame));
        if (positioned && fs->tracked && !random) {
          fs->reference_time = s.step_time;
          fs->reference_clip_time = follow_reference_time(s, f, frame);
          fs->resends_left = s.step_time ? 3 : 0;
          fs->rough_reference = !(s.precise_valid || s.clock_driven);
        }
      }
      note_started(i, fs->connect_time);
    }
  }

  std::vector<std::string> run() {
    build_active();
    collect_known();
    takeover_resync();
    ended_follows();
    prune();
    std::vector<uint32_t>& started = emptied(s.follow_pass_lists.started);
    main_loop(started);
    rules.settle_gate_tracking(live);
    position_started(started);
    rules.note_pause_lists(live);
    if (s.started_follows.size() > kFollowMapLimit) forget_all_started();
    note_steady();
    return std::move(rules.resumed);
  }

  // What the passes after this one may skip (SteadyFollows).
  void note_steady() {
    SteadyFollows& steady = s.follow_pass_lists.steady;
    steady.valid = false;
    // A state's row that is not active must be one whose follow is still to start: for it the end rules and
    // the prune have nothing to do until then.
    if (inactive_known)
      for (auto [i, fs] : known)
        if (fs && !is_active(i) && at(i).frame <= frame) return;
    const uint64_t reports = follow_feedback().disconnect_reports();
    int64_t until = active_until;
    for (auto [i, fs] : live) {
      if (fs->gate_pending || fs->disconnect_reports_seen != reports) return;
      if (!facts(i).once) continue;
      const int64_t end = once_end(at(i));
      if (end <= frame) return;
      until = std::min(until, end);
    }
    steady = {.valid = true, .frame = frame, .until = until, .disconnect_reports = reports};
  }
};

// A pass may run only the last pass's live follows (SteadyFollows): nothing that the rest of the pass
// acts on has happened since.
bool steady_pass_applies(const CueEngineState& s, const FolderIndex& ix, int64_t frame,
                         const std::vector<std::string>& started_ids, const std::set<std::string>& connected_ids,
                         const std::vector<FiredOn>& fired) {
  const SteadyFollows& steady = s.follow_pass_lists.steady;
  if (!steady.valid || frame <= steady.frame || frame >= steady.until) return false;
  if (s.catch_up_step || !connected_ids.empty() || !fired.empty()) return false;
  if (!s.follow_list.valid_for(s.follow_states) || s.follow_list.serial != ix.serial) return false;
  if (backup_takeovers() != s.takeovers_seen || follow_feedback().disconnect_reports() != steady.disconnect_reports)
    return false;
  return std::none_of(started_ids.begin(), started_ids.end(), [&](const std::string& id) { return ix.follow_by_key.count(id) != 0; });
}

}  // namespace

const std::vector<const std::string*>& follow_sources_playing(CueEngineState& state) {
  auto plays = [](const FollowState& fs) {
    return fs.paused || fs.resume_frame || ((fs.tracked || fs.seekable) && !fs.gate_pending);
  };
  std::vector<const std::string*>& keys = state.follow_pass_lists.playing_sources;
  keys.clear();
  // The follows of one source mostly sit side by side in the list: their shared key is taken once.
  const FollowStateList& list = state.follow_list;
  if (list.valid_for(state.follow_states)) {
    bool taken = false;  // the key of the entries since the last change of key
    for (const auto& e : list.by_id) {
      if (!e.key_as_before) taken = false;
      if (taken || !plays(e.it->second)) continue;
      keys.push_back(&e.it->second.key);
      taken = true;
    }
  } else {
    const std::string* last = nullptr;
    for (const auto& [id, fs] : state.follow_states)
      if (plays(fs)) {
        if (last && *last == fs.key) continue;
        keys.push_back(&fs.key);
        last = &fs.key;
      }
  }
  // A few keys (a dozen columns play at once) are looked through; sorting them cost more than that.
  if (keys.size() > kPlayingKeysLookedThrough)
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  return keys;
}

bool follow_source_playing(const std::vector<const std::string*>& playing, const std::string& id) {
  if (playing.size() <= kPlayingKeysLookedThrough)
    return std::any_of(playing.begin(), playing.end(), [&](const std::string* k) { return *k == id; });
  auto it = std::lower_bound(playing.begin(), playing.end(), id, [](const std::string* k, const std::string& v) { return *k < v; });
  return it != playing.end() && **it == id;
}

void preempt_follow_sources(CueEngineState& state, const SchedFolder& folder, int64_t c) {
  for (auto& key : preempted_follow_sources(folder, c)) state.fired.insert(std::move(key));
}

bool follow_clip_state(const CueEngineState& state, const SchedFollow& follow) {
  const std::string addr = follow_clip_address(follow);
  if (follow.gate && !lookup_clip_layer_state(follow.group, addr)) return false;
  ResolumeFeedback& fb = follow_feedback();
  if (auto it = state.finished_follows.find(follow.id); it != state.finished_follows.end())
    return fb.clip_connected_since(addr, it->second);
  const int known = fb.clip_is_connected(addr);
  if (known == 0 || known == 1) return known == 1;
  return state.started_follows.count(follow.id) != 0;
}

FollowCatchUp follow_catch_up(CueEngineState& state, const SchedFolder& folder, int64_t c,
                              const std::vector<std::string>& fired_ids) {
  FollowCatchUp out;
  std::shared_ptr<const FolderIndex> scratch;
  const FolderIndex& ix = folder_index(folder, scratch);
  // Active (not piano) follows grouped by key, keys in order of first appearance.
  std::vector<std::string_view> keys;
  std::unordered_map<std::string_view, std::vector<uint32_t>> by_key;
  ix.follows.each_ending_after(ix.follows.started_by(c), c, [&](size_t i) {
    const SchedFollow& f = folder.follows[i];
    if (f.piano) return;
    auto [it, fresh] = by_key.try_emplace(follow_key(f));
    if (fresh) keys.push_back(it->first);
    it->second.push_back(static_cast<uint32_t>(i));
  });
  const int64_t off = folder_base(folder.offset);
  for (std::string_view key : keys) {
    if (contains(fired_ids, std::string(key))) continue;
    const auto& all = by_key[key];
    bool member = false;
    for (uint32_t i : all)
      if (folder.follows[i].gate && lookup_clip_layer_state(folder.follows[i].group, ix.follow_clip[i])) member = true;
    std::vector<uint32_t> group;
    for (uint32_t i : all) {
      const SchedFollow& f = folder.follows[i];
      if (!f.gate || lookup_clip_layer_state(f.group, ix.follow_clip[i]) ||
          (!member && !layer_known_not_in_group(f.group, ix.follow_clip[i])))
        group.push_back(i);
    }
    if (group.empty()) continue;
    bool started = false;
    std::vector<uint32_t> candidates;
    for (uint32_t i : group) {
      const SchedFollow& f = folder.follows[i];
      auto st = state.follow_states.find(f.id);
      if (st != state.follow_states.end()) {
        if (!st->second.gate_pending) started = true;
        continue;
      }
      if (!f.src.empty() && f.src != f.id && follow_layer_ignores_column_trigger(f)) continue;
      const auto range = catch_up_range(f);
      if (!(f.frame <= c && (!range || sat_sub(c, f.frame) < *range))) continue;
      if (follow_retriggered_by_cue(folder, f, c)) continue;
      candidates.push_back(i);
    }
    if (candidates.empty()) continue;
    bool any_connected = false;
    for (uint32_t i : candidates)
      if (follow_clip_state(state, folder.follows[i])) {
        out.connected.insert(folder.follows[i].id);
        any_connected = true;
      }
    if (any_connected || started) {
      // The clip plays already: only the column's exact follows whose clips are not connected get a connect.
      for (uint32_t i : candidates) {
        const SchedFollow& f = folder.follows[i];
        if (f.src.empty() || f.src == f.id || !f.exact || out.connected.count(f.id)) continue;
        if (f.gate && !lookup_clip_layer_state(f.group, ix.follow_clip[i])) continue;
        send_follow_messages(follow_connect_messages(f));
        follow_feedback().note_connect_sent({&ix.follow_facts[i].clip, 1});
        out.connected.insert(f.id);
      }
      continue;
    }
    // Nothing plays: fire the source clip again and put the gated clips where the timecode is.
    bool worth = false;
    for (uint32_t i : candidates) worth |= folder.follows[i].exact || folder.follows[i].gate;
    auto clip = ix.clip_by_id.find(std::string(key));
    if (!worth || clip == ix.clip_by_id.end()) continue;
    const SchedClip& source = folder.clips[clip->second.front()];
    CUE_FRAME = sat_add(source.frame, off);
    send_follow_messages(source.msgs);
    CUE_FRAME.reset();
    for (uint32_t i : candidates) {
      const SchedFollow& f = folder.follows[i];
      if (f.gate && f.exact && f.mode != "random" && !layer_known_not_in_group(f.group, ix.follow_clip[i]))
        send_follow_messages(follow_position_message(f, follow_time_at(f, c)));
    }
    state.fired.emplace(key);
    out.ids.emplace_back(key);
  }
  return out;
}

std::vector<std::string> evaluate_follows(CueEngineState& state, const SchedFolder& folder, int64_t c,
                                          const std::vector<std::string>& started_ids,
                                          const std::set<std::string>& connected_ids,
                                          const std::vector<std::string>& fired_addresses) {
  std::shared_ptr<const FolderIndex> index;
  const FolderIndex& ix = folder_index(folder, index);
  // Most clips that fire have nothing to do with the followed layers; only the others are matched against
  // every follow.
  std::vector<FiredOn> preempting;
  for (const auto& a : fired_addresses)
    if (FiredOn on(a); on.may_preempt(ix.follow_layers)) preempting.push_back(std::move(on));
  if (steady_pass_applies(state, ix, c, started_ids, connected_ids, preempting)) {
    LiveFollowRules rules{state, folder, index, c, cue_clock().now(), follow_trace_on(), {}};
    rules.run_steady(state.follow_pass_lists.live);
    return std::move(rules.resumed);
  }
  FollowPass pass{state, folder, index, c, started_ids, connected_ids, preempting};
  return pass.run();
}

}  // namespace ksrn
