// A pass that finds nothing new runs only the last pass's live follows (SteadyFollows). Checked against
// whole passes: one show with every kind of follow, played through a script of what happens around them
// (gates, disconnect reports, a takeover, jitter, off speed, plain LTC, preemption, a stop with its staged
// re-sends, jumps and a rewind), once as the engine plays it and once with every pass made whole. Every
// message, report and follow state must be the same after every step.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cues/backup_gate.h"
#include "cues/cue_clock.h"
#include "cues/engine.h"
#include "cues/follow_feedback.h"
#include "cues/follow_groups.h"
#include "cues/schedule_reader.h"
#include "osc/resolume_feedback.h"

namespace ksrn::test {
namespace {

std::string clip_address(int layer, int clip) {
  return "/composition/layers/" + std::to_string(layer) + "/clips/" + std::to_string(clip);
}

Json connect(const std::string& id, int64_t frame, const std::string& address) {
  return Json{{"id", id},
              {"frame", frame},
              {"dur", 1},
              {"msgs", Json::array({Json{{"host", "127.0.0.1"}, {"port", 7000}, {"address", address}}})}};
}

// A follow on layer/clip 2 at 25 fps, with its source clip's connect; `extra` overrides.
void add(Json& clips, Json& follows, const std::string& id, int64_t frame, int64_t dur, int layer, Json extra = {}) {
  Json f = {{"id", id},   {"frame", frame}, {"dur", dur},  {"layer", layer},
            {"clip", 2}, {"fps", 25},      {"secs", 4},   {"targets", Json::array({Json{{"host", "127.0.0.1"}, {"port", 7000}}})}};
  if (extra.is_object())
    for (auto& [k, v] : extra.items()) f[k] = v;
  follows.push_back(f);
  if (!f.contains("src")) clips.push_back(connect(id, frame, clip_address(layer, 2) + "/connect"));
}

// `edited`: a follow before all others (every row moves on by one) and a shorter a.
Schedule show(bool edited) {
  Json clips = Json::array(), follows = Json::array();
  if (edited) add(clips, follows, "z", 1, 5, 16);
  add(clips, follows, "a", 10, edited ? 380 : 400, 3);
  add(clips, follows, "b", 30, 300, 4, {{"mode", "bounce"}, {"secs", 2}});
  add(clips, follows, "o", 50, 200, 5, {{"mode", "once"}, {"secs", 3}});
  add(clips, follows, "r", 60, 200, 6, {{"mode", "random"}});
  add(clips, follows, "u", 70, 200, 7, {{"exact", false}});
  add(clips, follows, "s", 80, 200, 8, {{"secs", 0}});
  add(clips, follows, "h", 90, 150, 9, {{"mode", "hold"}});
  add(clips, follows, "t", 120, 300, 11, {{"fps", 30}, {"secs", 5}});
  // One id on two rows: the second starts while the first plays, without a cue of its own.
  add(clips, follows, "m", 150, 300, 10);
  follows.push_back(follows.back());
  follows.back()["frame"] = 400;
  follows.back()["dur"] = 100;
  // A "once" follow on two rows: the first ends, and later plays out, while the second plays.
  add(clips, follows, "n", 160, 40, 15, {{"mode", "once"}, {"secs", 2}});
  follows.push_back(follows.back());
  follows.back()["frame"] = 180;
  follows.back()["dur"] = 100;
  // A group column cue with a gated follow and a plain one.
  clips.push_back(connect("col", 100, "/composition/groups/1/columns/2/connect"));
  add(clips, follows, "col#12", 100, 250, 12, {{"src", "col"}, {"gate", true}, {"group", 1}});
  add(clips, follows, "col#13", 100, 250, 13, {{"src", "col"}, {"group", 1}});
  // A cue for another program that starts a follow, and fires again while it plays (its clip's place is
  // not followed, so the cue is not held back).
  clips.push_back(connect("go", 60, "/cue/go"));
  clips.push_back(connect("go", 215, "/cue/go"));
  add(clips, follows, "go#14", 60, 300, 14, {{"src", "go"}, {"exact", false}});
  // Another clip of a's layer takes a over.
  clips.push_back(connect("p", 230, clip_address(3, 5) + "/connect"));
  Schedule s = read_schedule(Json{{"folders", Json::array({Json{{"id", "F"}, {"clips", clips}, {"follows", follows}}})}});
  prepare_schedule(s);
  return s;
}

std::string ticks(MonoTime t) { return std::to_string(t.time_since_epoch().count()); }
std::string ticks(const std::optional<MonoTime>& t) { return t ? ticks(*t) : "-"; }

void describe(std::ostream& out, const std::string& id, const FollowState& fs) {
  out << id << ": " << fs.paused << fs.tracked << fs.seekable << fs.gate_pending << fs.at_end << fs.scrubbing
      << fs.rough_reference << " drift " << int(fs.drift_count) << " resends " << int(fs.resends_left) << " seen "
      << fs.seen_frame << " live " << fs.live_frame << " resume " << (fs.resume_frame ? *fs.resume_frame : -1)
      << " ref " << ticks(fs.reference_time) << "/" << fs.reference_clip_time << " changed " << ticks(fs.frame_changed_at)
      << " direction " << ticks(fs.direction_sent_at) << " armed " << ticks(fs.resend_armed_at) << " paused at "
      << ticks(fs.paused_at) << " due " << ticks(fs.due_at) << " pause " << fs.pause_lists_row << "/"
      << int(fs.pause_lists_layout) << "/" << fs.pause_frame << "/" << fs.pause_lists_written << " scrub "
      << fs.scrub_frame << " reports " << fs.disconnect_reports_seen << "\n";
}

void describe(std::ostream& out, const char* name, const std::vector<std::string>& ids) {
  out << " " << name;
  for (const auto& id : ids) out << " " << id;
}

struct Played {
  std::vector<std::string> steps;  // what each step sent and reported, and the states after it
  int steady_candidates = 0;       // steps on which the last pass had left a record they fell within
};

// Plays the script on a fresh engine, feedback and virtual clock; `whole`: every pass is a whole one.
// The show is edited on the way (another index of it installed).
Played play(const Schedule& first, const Schedule& edited, bool whole) {
  ManualClock clock;
  ResolumeFeedback feedback{clock};
  std::vector<SchedMsg> sent;
  CueSink sink = [&](const SchedMsg& m) { sent.push_back(m); };
  set_cue_clock(&clock);
  set_follow_feedback(&feedback);
  set_thread_cue_sink(&sink);
  forget_group_layers();
  auto says = [&](const std::string& address, int32_t value) {
    OscValue v;
    v.tag = 'i';
    v.i = value;
    feedback.track(OscPacket{OscMessage{address, {v}}});
  };

  Played out;
  CueEngineState st;
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> jitter(-7, 7);
  int64_t frame = 0;
  for (int k = 0; k < 760; ++k) {
    double speed = 1.0;
    bool precise = true;
    if (k == 105) says(clip_address(12, 2) + "/connected", 3);  // the gated layer took the column
    if (k == 135) says(clip_address(4, 2) + "/connected", 1);   // b's clip reported disconnected
    if (k == 165) note_backup_takeover();
    if (k >= 170 && k < 180) speed = 1.1;
    if (k >= 185 && k < 195) precise = false;
    if (k == 220) pause_follows(st);
    if (k > 220 && k < 228) {  // the timecode stands still while the stop's re-sends go out
      clock.advance(std::chrono::milliseconds(40));
      follow_resend_timers(st.follow_states, clock.now());
      continue;
    }
    if (k >= 240 && k < 246) frame += k % 3 == 0 ? -1 : 0;  // LTC repeating and stepping back a frame
    if (k == 260) frame += 60;
    const bool force = k == 290;  // a resync asked for
    const Schedule& show = k < 305 ? first : edited;
    if (k == 330) frame += 300;   // past the late limit: a catch-up
    if (k == 360) frame -= 250;   // a rewind
    if (k == 500) frame = 380;    // back before the second row of m starts
    const SteadyFollows& steady = st.follow_pass_lists.steady;
    if (steady.valid && frame > steady.frame && frame < steady.until) ++out.steady_candidates;
    if (whole) st.follow_pass_lists.steady.valid = false;
    clock.advance(std::chrono::milliseconds(40 + jitter(rng)));
    const size_t before = sent.size();
    const double f = static_cast<double>(frame);
    const double e = f + 0.3;
    const auto report = ltc_cue_step(st, show, force, clock.now(), precise, f, speed, e);
    // The LTC reader's timers run between most steps, not all: a pass may find a re-send still armed.
    if (k % 4 != 0) follow_resend_timers(st.follow_states, clock.now());
    std::ostringstream line;
    line << "step " << k << " frame " << frame;
    if (report) {
      describe(line, "ids", report->ids);
      describe(line, "down", report->down);
      describe(line, "up", report->up);
      describe(line, "paused", report->paused);
      describe(line, "resumed", report->resumed);
    }
    line << "\n";
    for (size_t i = before; i < sent.size(); ++i) line << "  " << sent[i].address << " " << osc_args_text(sent[i].args) << "\n";
    for (const auto& [id, fs] : st.follow_states) describe(line, id, fs);
    const std::set<std::string> cancelled(st.cancelled_follows.begin(), st.cancelled_follows.end());
    describe(line, "cancelled", std::vector<std::string>(cancelled.begin(), cancelled.end()));
    for (const auto& [id, at] : std::map<std::string, MonoTime>(st.started_follows.begin(), st.started_follows.end()))
      line << " started " << id << " " << ticks(at);
    for (const auto& [id, at] : st.finished_follows) line << " finished " << id << " " << ticks(at);
    out.steps.push_back(line.str());
    ++frame;
  }
  set_thread_cue_sink(nullptr);
  set_follow_feedback(nullptr);
  set_cue_clock(nullptr);
  forget_group_layers();
  return out;
}

TEST(SteadyPass, SendsReportsAndLeavesStatesAsWholePassesDo) {
  const Schedule first = show(false), edited = show(true);
  const Played steady = play(first, edited, false);
  const Played whole = play(first, edited, true);
  // Most steps of the script fall where a steady pass may run.
  EXPECT_GT(steady.steady_candidates, 300);
  ASSERT_EQ(steady.steps.size(), whole.steps.size());
  for (size_t k = 0; k < steady.steps.size(); ++k)
    ASSERT_EQ(steady.steps[k], whole.steps[k]) << "first difference at step " << k;
}

}  // namespace
}  // namespace ksrn::test
