// The evaluation pass: for one folder, frame and window, which clips fire, which holds go down or come up,
// which ramps send a value, and what the follows must do.
#include <algorithm>
#include <set>
#include <unordered_set>

#include "cues/backup_gate.h"
#include "cues/cue_clock.h"
#include "cues/engine.h"
#include "cues/folder_index.h"
#include "cues/follow_eval.h"
#include "cues/frame_math.h"
#include "cues/prefire.h"
#include "cues/ramp.h"

namespace ksrn {

namespace {

struct Pass {
  CueEngineState& state;
  const SchedFolder& folder;
  const FolderIndex& ix;
  int64_t c;
  const CueWindow& w;
  int64_t off;
  int64_t tol;
  const std::vector<const std::string*>& playing;  // keys of the follows that play
  CueReport report;

  void send_at(std::optional<int64_t> cue_frame, const std::vector<SchedMsg>& msgs) {
    CUE_FRAME = cue_frame;
    for (const auto& m : msgs) gate_cue_send(m);
    CUE_FRAME.reset();
  }

  bool ramp_covers(const SchedRamp& r) const { return r.frame <= c && c <= sat_add(r.frame, r.dur); }

  // A jump, rewind or resync that lands past the end of a ramp must not leave its parameter at a mid-ramp
  // value: like a clip passed in the window, the ramp's end value goes out, before the clips so that a
  // later clip on the same address in the window still has the last word.
  void send_passed_ramp_ends() {
    std::set<uint32_t> passed;
    for (const auto& id : state.active_ramps) {
      auto it = ix.ramp_by_id.find(id);
      if (it != ix.ramp_by_id.end() && sat_add(folder.ramps[it->second].frame, folder.ramps[it->second].dur) < c)
        passed.insert(it->second);
    }
    if (w.kind == 1 && c > 0) {
      // Ramps whose last frame lies inside (catch_up_from, c).
      ix.ramps.each_ending_after(ix.ramps.started_by(c - 1), sat_add(w.catch_up_from, 1), [&](size_t i) {
        const SchedRamp& r = folder.ramps[i];
        if (sat_add(r.frame, r.dur) < c && !r.strict) passed.insert(static_cast<uint32_t>(i));
      });
    }
    clear_cue_caches(state);
    for (uint32_t i : passed) send_ramp_if_changed(state, folder.ramps[i], 1.0);
  }

  bool clip_eligible(const SchedClip& clip) const {
    const int64_t lateness = sat_sub(c, clip.frame);
    if (clip.strict) return (clip.frame > w.start || w.catch_up) && lateness <= tol;
    const int64_t end = span_end(clip.frame, clip.dur);
    if (w.catch_up) return c < end || (w.kind == 1 && clip.frame > w.catch_up_from);
    return end > sat_add(w.start, 1);
  }

  // A clip whose follows play counts as fired: it does not fire, and while its span covers the frame its id
  // stays in `fired` (the clip walk visits every clip that covers the frame).
  void fire_clip(size_t i) {
    const SchedClip& clip = folder.clips[i];
    if (follow_source_playing(playing, clip.id)) {
      if (clip.frame <= c && c < span_end(clip.frame, clip.dur)) insert_reusing(state.fired, clip.id, state.spare_fired_nodes);
      return;
    }
    if (!clip_eligible(clip)) return;
    if (!insert_reusing(state.fired, clip.id, state.spare_fired_nodes)) return;
    if (take_prefire_mark(clip.id, state.cache_epoch)) return;
    send_at(sat_add(clip.frame, off), clip.msgs);
    report.ids.push_back(clip.id);
  }

  void clips() {
    const size_t hi = ix.clips.started_by(c);
    // Clips before `lo` can only be eligible while their span still runs; from `lo` on every clip is
    // looked at (the strict tolerance and, on a catch-up, the whole catch-up window).
    size_t lo = std::min(hi, ix.clips.starting_from(sat_sub(c, tol)));
    if (w.catch_up && w.kind == 1) lo = std::min(lo, ix.clips.starting_from(sat_add(w.catch_up_from, 1)));
    const int64_t running_after = w.catch_up ? c : sat_add(w.start, 1);
    ix.clips.each_ending_after(lo, running_after, [&](size_t i) { fire_clip(i); });
    for (size_t i = lo; i < hi; ++i) fire_clip(i);
  }

  bool clip_covers(const std::string& id) const {
    auto it = ix.clip_by_id.find(id);
    if (it == ix.clip_by_id.end()) return false;
    for (uint32_t i : it->second) {
      const SchedClip& clip = folder.clips[i];
      if (clip.frame <= c && c < span_end(clip.frame, clip.dur)) return true;
    }
    return false;
  }

  void fired_upkeep() {
    erase_if_keeping_nodes(state.fired, [&](const std::string& id) { return !clip_covers(id); }, state.spare_fired_nodes);
  }

  void holds() {
    const std::optional<int64_t> since = w.catch_up ? std::nullopt : std::optional<int64_t>(w.start);
    for (const auto& id : take_forget_queue()) {
      if (state.holds_down.erase(id)) state.suppressed_holds.insert(id);
    }
    std::vector<const SchedHold*> due;
    std::unordered_set<std::string_view> due_ids;
    ix.holds.each_ending_after(ix.holds.started_by(c), c, [&](size_t i) {
      const SchedHold& h = folder.holds[i];
      const bool ok = !h.strict || state.holds_down.count(h.id) ||
                      (sat_sub(c, h.frame) <= tol && (!since || h.frame > *since));
      if (!ok) return;
      due.push_back(&h);
      due_ids.insert(h.id);
    });
    for (auto it = state.holds_down.begin(); it != state.holds_down.end();) {  // byte order
      if (due_ids.count(it->first)) {
        ++it;
        continue;
      }
      auto h = ix.hold_by_id.find(it->first);
      std::optional<int64_t> at;
      if (h != ix.hold_by_id.end()) {
        const SchedHold& hold = folder.holds[h->second];
        at = sat_add(span_end(hold.frame, hold.dur), off);
      }
      send_at(at, it->second);
      report.up.push_back(it->first);
      it = state.holds_down.erase(it);
    }
    std::erase_if(state.suppressed_holds, [&](const std::string& id) { return !due_ids.count(id); });
    for (const SchedHold* h : due) {
      if (state.holds_down.count(h->id)) continue;
      if (take_prefire_mark(h->id, state.cache_epoch)) {
        state.suppressed_holds.insert(h->id);
        continue;
      }
      if (state.suppressed_holds.count(h->id)) continue;
      send_at(sat_add(h->frame, off), h->down);
      state.holds_down.emplace(h->id, h->up);  // the release sends what was meant when it went down
      report.down.push_back(h->id);
    }
  }

  void ramps() {
    const std::vector<std::string> active(state.active_ramps.begin(), state.active_ramps.end());
    for (const auto& id : active) {
      auto it = ix.ramp_by_id.find(id);
      if (it == ix.ramp_by_id.end()) {
        state.active_ramps.erase(id);
        state.ramp_ends.erase(id);
        continue;
      }
      const SchedRamp& r = folder.ramps[it->second];
      if (ramp_covers(r)) continue;
      state.active_ramps.erase(id);
      std::optional<int64_t> recorded;
      if (auto e = state.ramp_ends.find(id); e != state.ramp_ends.end()) {
        recorded = e->second;
        state.ramp_ends.erase(e);
      }
      const int64_t end = sat_add(r.frame, r.dur);
      // Left forwards: the end value, unless the ramp was shortened below where it had got to.
      if (c > end && (!recorded || end >= *recorded)) send_ramp_if_changed(state, r, 1.0);
    }
    std::erase_if(state.suppressed_ramps, [&](const std::string& id) {
      auto it = ix.ramp_by_id.find(id);
      return it == ix.ramp_by_id.end() || !ramp_covers(folder.ramps[it->second]);
    });
    const std::optional<int64_t> since = w.catch_up ? std::nullopt : std::optional<int64_t>(w.start);
    ix.ramps.each_ending_after(ix.ramps.started_by(c), c, [&](size_t i) {
      const SchedRamp& r = folder.ramps[i];
      const bool active = state.active_ramps.count(r.id) != 0;
      if (!active) {
        if (take_prefire_mark(r.id, state.cache_epoch)) {
          state.suppressed_ramps.insert(r.id);
          return;
        }
        if (state.suppressed_ramps.count(r.id)) return;
        if (r.strict && !(sat_sub(c, r.frame) <= tol && (!since || r.frame > *since))) return;
      }
      state.active_ramps.insert(r.id);
      state.ramp_ends[r.id] = sat_add(r.frame, r.dur);
      const double x = r.dur > 0 ? (static_cast<double>(c) - static_cast<double>(r.frame)) / static_cast<double>(r.dur) : 0.0;
      send_ramp_if_changed(state, r, x);
    });
  }

  // Addresses of the "on" messages this pass fired (clips in ids, holds that went down), in list order.
  std::vector<std::string> on_addresses() const {
    std::vector<std::string> out;
    std::set<uint32_t> clip_rows;
    for (const auto& id : report.ids)
      if (auto it = ix.clip_by_id.find(id); it != ix.clip_by_id.end()) clip_rows.insert(it->second.begin(), it->second.end());
    for (uint32_t i : clip_rows)
      for (const auto& a : ix.clip_on_addresses[i]) out.push_back(a);
    const std::unordered_set<std::string_view> down(report.down.begin(), report.down.end());
    std::set<uint32_t> hold_rows;
    for (uint32_t i = 0; i < folder.holds.size() && !down.empty(); ++i)
      if (down.count(folder.holds[i].id)) hold_rows.insert(i);
    for (uint32_t i : hold_rows)
      for (const auto& a : ix.hold_on_addresses[i]) out.push_back(a);
    return out;
  }
};

}  // namespace

std::optional<CueReport> evaluate_cues(CueEngineState& state, const SchedFolder& folder, int64_t c,
                                       const CueWindow& w) {
  std::shared_ptr<const FolderIndex> scratch;
  const auto& playing = follow_sources_playing(state);
  Pass p{state, folder, folder_index(folder, scratch), c, w, folder_base(folder.offset), STRICT_TOLERANCE, playing, {}};
  if (w.reset) {
    p.send_passed_ramp_ends();
    state.cache_epoch = state.step_time.value_or(cue_clock().now());
  }
  // Without a clip walk (a frame before the folder) the keys go into `fired` and stay there until the next
  // upkeep, as fired ids do.
  if (c < 0)
    for (const std::string* key : playing) insert_reusing(state.fired, *key, state.spare_fired_nodes);
  if (w.catch_up && c >= 0 && p.ix.has_follows) preempt_follow_sources(state, folder, c);
  FollowCatchUp catch_up;
  if (c >= 0) {
    p.clips();
    p.fired_upkeep();
    if (w.catch_up && p.ix.has_follows) {
      catch_up = follow_catch_up(state, folder, c, p.report.ids);
      for (auto& id : catch_up.ids) p.report.ids.push_back(std::move(id));
    }
  }
  p.holds();
  p.ramps();
  state.catch_up_step = w.catch_up;
  if (p.ix.has_follows || !state.follow_states.empty()) {
    std::vector<std::string> started = p.report.ids;
    started.insert(started.end(), p.report.down.begin(), p.report.down.end());
    p.report.resumed = evaluate_follows(state, folder, c, started, catch_up.connected, p.on_addresses());
  }
  p.report.folder = folder.id;
  p.report.frame = c;
  p.report.gap = w.gap;
  return p.report;
}

}  // namespace ksrn
